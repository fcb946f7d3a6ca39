/*
 * Checks that a text has the hyphenated UUID shape: 36 characters, hexadecimal digits of either
 * case in groups of 8, 4, 4, 4 and 12.
 */
#include "recording_diagnostics/uuid_text.hpp"

namespace varnu::recording_diagnostics {

bool is_uuid_text(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (index == 8 || index == 13 || index == 18 || index == 23) {
            if (c != '-') {
                return false;
            }
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace varnu::recording_diagnostics
