/*
 * Formats a failing platform call's code as fixed-width hex, with the Windows lead-in that the
 * opening and probe texts use.
 */
#include "audio_capture/platform_error.hpp"

namespace varnu::audio_capture {

std::string platform_error_text(std::string_view message, std::uint32_t code) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string hex = "0x";
    // Eight nibbles, highest first: code 5 gives 0x00000005, never shortened.
    for (int shift = 28; shift >= 0; shift -= 4) {
        hex.push_back(digits[(code >> shift) & 0xF]);
    }
    if (message.empty()) {
        return hex;
    }
    return std::string{message} + " (" + hex + ")";
}

std::string audio_failure_description(std::string_view message, std::uint32_t code) {
    return "Windows returned an error: " + platform_error_text(message, code);
}

} // namespace varnu::audio_capture
