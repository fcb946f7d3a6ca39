#include "window_capture/capture_command.hpp"

#include <algorithm>

#include "framework/base64.hpp"
#include "window_capture/meeting_window_selection.hpp"
#include "window_capture/png_encoder.hpp"

namespace varnu::window_capture {

std::expected<CaptureResult, std::string> capture_meeting_window(WindowEnumerator& windows,
                                                                 FrameGrabber& grabber) {
    const std::vector<TopLevelWindow> top_level = windows.enumerate_top_level_windows();
    const std::vector<WindowCandidate> candidates = collect_window_candidates(top_level);
    const auto chosen_id = select_meeting_window(candidates);
    if (!chosen_id) {
        return std::unexpected(std::string{selection_error_message(chosen_id.error())});
    }
    const auto chosen = std::ranges::find(top_level, *chosen_id, &TopLevelWindow::id);
    if (chosen == top_level.end()) {
        return std::unexpected(capture_failure_message({CaptureStep::window_closed, {}}));
    }

    RgbaImage image;
    {
        const auto frame = grabber.grab_frame(chosen->handle);
        if (!frame) {
            return std::unexpected(capture_failure_message(frame.error()));
        }
        const FrameView view = (*frame)->view();
        // A frame without pixels (or shorter than its rows) would otherwise be sampled out of bounds.
        if (!view.is_complete()) {
            return std::unexpected(capture_failure_message({CaptureStep::no_frame, {}}));
        }
        image = scale_frame_to_rgba(view);
    } // the grabbed frame is released before encoding

    const double non_black = non_black_fraction(image.pixels);
    auto png = encode_png(image.pixels, image.width, image.height);
    if (!png) {
        return std::unexpected(std::move(png.error()));
    }
    image = {};
    return CaptureResult{.png = trellis::base64_encode(*png), .non_black = non_black};
}

} // namespace varnu::window_capture
