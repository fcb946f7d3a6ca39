#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varnu::recording_diagnostics {

// One step of a recording as the front end reports it, or an incident the shell notices by itself.
// Fields are declared in the order of their JSON members and of the array form.
struct Event {
    std::uint64_t at = 0; // milliseconds since 1970-01-01 00:00 UTC
    std::string kind;
    std::string recording_id;
    std::optional<std::uint64_t> chunks;
    std::optional<std::int32_t> code;
    std::optional<std::uint32_t> process_id;
    std::optional<bool> pill_visible;

    bool operator==(const Event&) const = default;
};

} // namespace varnu::recording_diagnostics
