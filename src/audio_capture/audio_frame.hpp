#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "framework/values/json_text.hpp"

namespace varnu::audio_capture {

inline constexpr std::string_view audio_frame_event = "system-audio-frame";
inline constexpr int audio_sample_rate = 48000;
// 200 ms of mono samples at 48000 Hz.
inline constexpr std::size_t block_samples = 9600;

// The event payload of one block as JSON text: {"pcm": base64 of the samples as 16-bit little-endian PCM,
// "sampleRate": 48000}.
trellis::JsonText make_audio_frame(std::span<const float> block);

} // namespace varnu::audio_capture
