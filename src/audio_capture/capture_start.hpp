#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "audio_capture/capture_services.hpp"
#include "audio_capture/readiness_channel.hpp"
#include "framework/runtime/app_handle.hpp"

namespace varnu::audio_capture {

inline constexpr std::string_view already_running_error = "System audio capture already running";
inline constexpr std::string_view exited_before_start_error = "Loopback capture thread exited before start";
// Followed by the failure's own text, when the capture thread ends on an exception.
inline constexpr std::string_view capture_failed_prefix = "[audio] loopback capture failed: ";

// Starts the capture thread unless one exists and waits, with no time limit, until it reports whether the
// loopback could be opened. On any failure no capture thread is left and LOOPBACK_RUNNING is false again
// before the answer, so an immediate retry can claim it.
[[nodiscard]] std::expected<void, std::string> start_loopback_capture(trellis::AppHandle app,
                                                                      const CaptureServices& services);

// The capture thread's body: runs the loop, then clears LOOPBACK_RUNNING, then closes `ready`.
void loopback_thread_main(trellis::AppHandle app, ReadinessSender ready, CaptureServices services);

} // namespace varnu::audio_capture
