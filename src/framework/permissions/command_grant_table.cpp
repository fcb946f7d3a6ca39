/*
 * Builds the key that grant and denial tables are filed under, so "core:window" and "window" share
 * one key.
 */
#include "framework/permissions/command_grant_table.hpp"

namespace trellis {

std::string command_key(std::string_view facility, std::string_view command) {
    // Only the "core:" prefix is dropped: ("core:window", "close") gives "plugin:window|close",
    // while a bare "core" stays as it is.
    if (facility.starts_with("core:")) {
        facility.remove_prefix(5);
    }
    return "plugin:" + std::string{facility} + '|' + std::string{command};
}

} // namespace trellis
