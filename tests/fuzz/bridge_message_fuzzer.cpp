// Feeds arbitrary bridge requests to the decoder (the command path, the content type and the body), then
// reads the decoded arguments as the commands do.
// Input: one byte choosing the content type, then the path up to the first line feed, then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/bridge_origin.hpp"
#include "framework/bridge_protocol.hpp"
#include "framework/command_args.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    constexpr std::string_view content_types[] = {"application/json", "application/octet-stream",
                                                  "application/json; charset=utf-8", "text/plain"};
    const auto content_type = content_types[data[0] % std::size(content_types)];
    const std::string_view rest{reinterpret_cast<const char*>(data + 1), size - 1};
    const auto line_end = rest.find('\n');
    const auto path = rest.substr(0, line_end);
    const auto body = line_end == std::string_view::npos ? std::string_view{} : rest.substr(line_end + 1);

    (void)trellis::bridge::command_from_path(path);
    (void)trellis::bridge::admit_request({"POST", true, path, body}, "https://app.varnu.example");
    auto args = trellis::bridge::decode_arguments(content_type, trellis::Bytes{body.begin(), body.end()});
    if (args) {
        if (const auto* json = std::get_if<nlohmann::json>(&*args)) {
            // Whatever was accepted must encode into an answer that parses again.
            const auto answer = trellis::bridge::encode_success(*json);
            if (!nlohmann::json::accept(answer)) {
                std::abort();
            }
        }
        // The readers never touch the application, so the call needs none.
        const trellis::InvokeCall call{"fuzzed", std::move(*args), trellis::AppHandle{nullptr},
                                       "main",   "main",           nullptr};
        const trellis::CommandArgs reader{call};
        (void)reader.string("userId");
        (void)reader.optional_string("title");
        (void)reader.integer("code", -2147483648LL, 2147483647LL);
        (void)reader.optional_integer("width", 0, 32768);
        (void)reader.required("event");
    }
    return 0;
}
