// Feeds arbitrary JSON to both event readers (the parsed `event` argument and the event text inside a line):
// they must never crash, and an event the argument reader accepts must survive writing and reading again.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "recording_diagnostics/entry.hpp"
#include "recording_diagnostics/event_text_reader.hpp"
#include "recording_diagnostics/event_value_reader.hpp"
#include "recording_diagnostics/serialize.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnu::recording_diagnostics;
    const std::string_view text{reinterpret_cast<const char*>(data), size};

    (void)deserialize_event(text);

    const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return 0;
    }
    (void)event_argument("recording_diagnostics_append", nlohmann::json{{"event", value}});
    if (const auto event = deserialize_event_from_value(value)) {
        std::string written;
        serialize_event(*event, written);
        const auto reread = deserialize_event(written);
        if (!reread || *reread != *event) {
            __builtin_trap();
        }
    }
    return 0;
}
