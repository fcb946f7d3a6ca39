/*
 * Turns a PulseAudio error number into a tagged 32-bit code and a readable description.
 */
#include "audio_capture/pulse_error.hpp"

#include <pulse/error.h>

#include "audio_capture/platform_error.hpp"

namespace varnu::audio_capture {

namespace {
constexpr std::uint32_t sound_server_facility = 0xA0500000;
}

std::uint32_t pulse_error_code(int error) {
    // Only the low 16 bits of the error are kept; e.g. error 6 gives 0xA0500006.
    return sound_server_facility | (static_cast<std::uint32_t>(error) & 0xFFFF);
}

std::string pulse_failure_description(int error) {
    const char* text = pa_strerror(error);
    return audio_failure_description(text == nullptr ? "" : text, pulse_error_code(error));
}

} // namespace varnu::audio_capture
