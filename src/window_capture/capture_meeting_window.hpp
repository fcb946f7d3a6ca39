#pragma once

#include <expected>
#include <string>

#include "window_capture/capture_result.hpp"

namespace varnu::window_capture {

// The `capture_meeting_window` command on this platform: opens its own X connection, finds the meeting
// application's window among the managed windows and answers one frame of it, or the sentence for the user.
// Runs to its end on the calling thread (the UI thread); one call at a time.
std::expected<CaptureResult, std::string> capture_meeting_window();

} // namespace varnu::window_capture
