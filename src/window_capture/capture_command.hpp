#pragma once

#include <expected>
#include <string>

#include "window_capture/capture_result.hpp"
#include "window_capture/frame_grabber.hpp"
#include "window_capture/png_encoder.hpp"
#include "window_capture/top_level_window.hpp"

namespace varnu::window_capture {

// One screenshot of the meeting application's window: enumerate, select, grab one frame, scale, measure,
// encode. Answers the sentence for the user when any step fails. The encoder's buffers are reused.
[[nodiscard]] std::expected<CaptureResult, std::string>
capture_meeting_window(WindowEnumerator& windows, FrameGrabber& grabber, PngEncoder& encoder);
[[nodiscard]] std::expected<CaptureResult, std::string> capture_meeting_window(WindowEnumerator& windows,
                                                                               FrameGrabber& grabber);

} // namespace varnu::window_capture
