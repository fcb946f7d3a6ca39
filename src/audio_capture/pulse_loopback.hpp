#pragma once

#include <expected>
#include <memory>
#include <string>

#include "audio_capture/loopback_stream.hpp"

namespace varnu::audio_capture {

// A started PulseAudio record stream on the monitor of the sound server's current default sink, in the
// stream format of LoopbackStream, with a private connection and main loop of its own. Call and use it on
// one thread only.
[[nodiscard]] std::expected<std::unique_ptr<LoopbackStream>, std::string> open_loopback();

} // namespace varnu::audio_capture
