#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnu::audio_capture {

// The little-endian float32 at `bytes`.
float read_float32_le(const std::uint8_t* bytes);

// The mono sample of one stereo frame: (left + right) × 0.5 in single precision.
float downmix(float left, float right);

// Clamped to [-1, 1], scaled by 32767 and truncated toward zero; NaN gives 0.
std::int16_t pcm16_from_sample(float sample);

// Appends one packet as delivered. A packet without data (the sound server's silent gap) counts as
// `size` bytes of silence, so the blocks keep their timing.
void append_packet_bytes(std::vector<std::uint8_t>& pending_bytes, const void* data, std::size_t size);

} // namespace varnu::audio_capture
