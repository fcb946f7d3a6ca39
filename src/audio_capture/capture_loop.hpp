#pragma once

#include <string_view>

#include "audio_capture/capture_services.hpp"
#include "audio_capture/readiness_channel.hpp"
#include "framework/runtime/app_handle.hpp"

namespace varnu::audio_capture {

inline constexpr std::string_view stalled_line =
    "[audio] loopback stalled \xE2\x80\x94 re-opening on the current default device";
inline constexpr std::string_view reopen_failed_prefix = "[audio] loopback re-open failed: ";
inline constexpr std::string_view reopened_line = "[audio] loopback re-opened";
inline constexpr std::string_view gave_up_line =
    "[audio] loopback is not recoverable \xE2\x80\x94 stopping system-audio capture. The recording continues "
    "with the microphone only.";

// The capture thread's loop: opens the loopback, reports to `ready` exactly once, then sends every 200 ms
// block as a "system-audio-frame" event through `app` until LOOPBACK_STOP is set or the stalled stream
// cannot be brought back. Re-opens at once on a new default device, or when the recorded one went away, as
// after a stall but without the stall line, and reads the old stream until the new one delivers. Returns at
// once when the first opening fails. Writes neither flag.
void run_loopback_capture(trellis::AppHandle app, ReadinessSender& ready, const CaptureServices& services);

} // namespace varnu::audio_capture
