// Feeds arbitrary bridge requests through what the bridge does with them: the origin admission (the calling
// document's origin, the top-level page's origin, method and marker), the command name from the marker's
// value, the decoding of the body, and then every argument reader a command may put the arguments to (the
// common readers, the window, menu and image facilities' readers, and the URL opener's).
// Input (libFuzzer's data provider): three strings, each ended by a backslash and one more byte (origin,
// top-level origin, marker value); the last byte holds the flags; the bytes between are the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <string>
#include <string_view>

#include "framework/bridge/bridge_origin.hpp"
#include "framework/bridge/bridge_protocol.hpp"
#include "framework/facilities/image_extension.hpp"
#include "framework/facilities/menu_node_options.hpp"
#include "framework/facilities/resource_table.hpp"
#include "framework/facilities/url_opener.hpp"
#include "framework/facilities/window_arguments.hpp"
#include "framework/runtime/command_args.hpp"
#include "framework/values/json_fast_reader.hpp"
#include "support/fake_app_runtime.hpp"

namespace {

constexpr std::string_view local_origin = "https://app.varnu.example";

std::optional<std::string_view> present_if(bool present, const std::string& text) {
    return present ? std::optional<std::string_view>{text} : std::nullopt;
}

void read_common(const trellis::CommandArgs& reader) {
    (void)reader.string("userId");
    (void)reader.optional_string("title");
    (void)reader.integer("code", -2147483648LL, 2147483647LL);
    (void)reader.optional_integer("width", 0, 32768);
    (void)reader.required("event");
}

void read_window(const trellis::InvokeCall& call, const trellis::CommandArgs& reader) {
    (void)trellis::target_label(call);
    (void)trellis::read_unit(reader);
    (void)trellis::read_size(reader);
    (void)trellis::read_position(reader);
    (void)trellis::read_attention(reader);
    const std::string reserved[] = {"main", "pill"};
    (void)trellis::read_new_window(reader, reserved);
}

void read_menu(const nlohmann::json& options) {
    const trellis::IconLookup no_icons =
        [](trellis::ResourceId) -> std::expected<std::shared_ptr<const trellis::Image>, std::string> {
        return std::unexpected{std::string{"no such icon"}};
    };
    for (const auto kind :
         {trellis::MenuKind::menu, trellis::MenuKind::submenu, trellis::MenuKind::item,
          trellis::MenuKind::check_item, trellis::MenuKind::icon_item, trellis::MenuKind::predefined}) {
        (void)trellis::menu_node_from_options(kind, options, no_icons);
    }
}

// The image facility reads its arguments before anything is decoded; the decoder here decodes nothing.
void read_image(trellis::InvokeCall& call) {
    auto image = trellis::make_image_extension(
        std::make_shared<trellis::ResourceTable>(),
        [](std::span<const std::uint8_t>,
           const trellis::ImageHeader&) -> std::expected<std::shared_ptr<trellis::Image>, std::string> {
            return std::unexpected{std::string{"not decoded while fuzzing"}};
        },
        [](std::move_only_function<void()> task) { task(); });
    for (const auto* command : {"new", "from_bytes", "size", "rgba"}) {
        auto copy = trellis::InvokeCall{call.command(),      call.args(),          call.app(),
                                        call.window_label(), call.webview_label(), nullptr};
        (void)image->handle_command(command, copy);
    }
}

void read_opener(const trellis::CommandArgs& reader) {
    if (const auto url = reader.string("url")) {
        (void)trellis::check_openable_url(*url);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input{data, size};
    const auto origin = input.ConsumeRandomLengthString(512);
    const auto top_level = input.ConsumeRandomLengthString(512);
    const auto marker = input.ConsumeRandomLengthString(512);
    const auto flags = input.ConsumeIntegral<std::uint8_t>();
    const auto body = input.ConsumeRemainingBytes<std::uint8_t>();

    const trellis::bridge::RequestFacts facts{(flags & 0x10) != 0 ? "GET" : "POST", (flags & 0x20) == 0,
                                              present_if((flags & 0x40) == 0, origin),
                                              present_if((flags & 0x80) == 0, top_level)};
    const auto verdict = trellis::bridge::admit_request(facts, local_origin);
    if (const auto* admission = std::get_if<trellis::bridge::Admission>(&verdict)) {
        // The local verdict needs both origins to be exactly the local one.
        if (admission->local && (!facts.origin || *facts.origin != local_origin)) {
            std::abort();
        }
    }
    (void)trellis::bridge::preflight_allowed(facts.origin, local_origin);
    const auto command = trellis::bridge::command_from_header(marker);

    constexpr std::string_view content_types[] = {"application/json", "application/octet-stream",
                                                  "application/json; charset=utf-8", "text/plain"};
    const auto content_type = content_types[flags % std::size(content_types)];
    auto args = trellis::bridge::decode_arguments(content_type, body);
    // The body handed over whole, as the shell's reader hands it, decodes to the same value or error.
    std::string whole_body;
    whole_body.reserve(body.size() + trellis::json_read_ahead_bytes);
    whole_body.append(body.begin(), body.end());
    const auto from_whole_body = trellis::bridge::decode_owned_arguments(content_type, std::move(whole_body));
    if (from_whole_body.has_value() != args.has_value() ||
        (args ? *from_whole_body != *args : from_whole_body.error() != args.error())) {
        std::abort();
    }
    if (!args) {
        return 0;
    }
    if (const auto* json = std::get_if<nlohmann::json>(&*args)) {
        // Whatever was accepted must encode into an answer that parses again.
        if (!nlohmann::json::accept(trellis::bridge::encode_success(*json).joined())) {
            std::abort();
        }
        read_menu(*json);
    }
    // The image facility reads on a worker: here the application runs spawned tasks at once.
    trellis::InvokeCall call{command.value_or("fuzzed"),
                             std::move(*args),
                             trellis::AppHandle{std::make_shared<trellis::testing::FakeAppRuntime>(
                                 trellis::testing::SpawnedTasks::run_at_once)},
                             "main",
                             "main",
                             nullptr};
    const trellis::CommandArgs reader{call};
    read_common(reader);
    read_window(call, reader);
    read_image(call);
    read_opener(reader);
    return 0;
}
