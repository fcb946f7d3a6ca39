#pragma once

#include <cstdint>
#include <string>

namespace varnu::audio_capture {

// Codes of sound-server failures in the "(0x…)" form: 0xA0500000 (failure and customer bits set,
// facility 0x050) plus PulseAudio's own error number (pa_error_code), e.g. 0xA0500006 for a refused
// connection and 0xA0500005 for a missing sink or source.
std::uint32_t pulse_error_code(int error);

// "Windows returned an error: " + PulseAudio's text for `error` + " (0xA050…)".
std::string pulse_failure_description(int error);

} // namespace varnu::audio_capture
