#pragma once

#include <cstdint>
#include <string>

#include "recording_diagnostics/event.hpp"

namespace varnu::recording_diagnostics {

// One journal line: an event with the user it belongs to and the circumstances of the process that wrote it.
struct Entry {
    std::string user_id;
    Event event;
    std::string shell_version;
    std::string runtime_version;
    std::uint32_t process_id = 0;
    std::string window;
    std::string os_version;

    bool operator==(const Entry&) const = default;
};

} // namespace varnu::recording_diagnostics
