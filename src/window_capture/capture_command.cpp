/*
 * Takes one screenshot of the meeting window. The window list goes through candidate collection
 * and selection, and one frame of the chosen window is grabbed. That frame is scaled row by row
 * straight into the PNG encoder while non-black pixels are counted, and the finished PNG is
 * base64-encoded. Each failure comes back as a sentence for the user.
 */
#include "window_capture/capture_command.hpp"

#include <algorithm>

#include "framework/values/base64.hpp"
#include "window_capture/meeting_window_selection.hpp"
#include "window_capture/png_encoder.hpp"

namespace varnu::window_capture {

std::expected<CaptureResult, std::string> capture_meeting_window(WindowEnumerator& windows,
                                                                 FrameGrabber& grabber, PngEncoder& encoder) {
    const std::vector<TopLevelWindow> top_level = windows.enumerate_top_level_windows();
    const std::vector<WindowCandidate> candidates = collect_window_candidates(top_level);
    const auto chosen_id = select_meeting_window(candidates);
    if (!chosen_id) {
        return std::unexpected{std::string{selection_error_message(chosen_id.error())}};
    }
    // Selection yields only an id; looking it up again in the enumerated list recovers the
    // platform handle. An id not found there is reported as the window having closed.
    const auto chosen = std::ranges::find(top_level, *chosen_id, &TopLevelWindow::id);
    if (chosen == top_level.end()) {
        return std::unexpected{capture_failure_message({CaptureStep::window_closed, {}})};
    }

    // Declared outside the frame's scope so the counts survive the frame's release.
    std::size_t non_black = 0;
    std::size_t pixel_count = 0;
    {
        const auto frame = grabber.grab_frame(chosen->handle);
        if (!frame) {
            return std::unexpected{capture_failure_message(frame.error())};
        }
        const FrameView view = (*frame)->view();
        // A frame without pixels (or shorter than its rows) would otherwise be sampled out of bounds.
        if (!view.is_complete() || !view.format.is_supported()) {
            return std::unexpected{capture_failure_message({CaptureStep::no_frame, {}})};
        }

        // Each scaled row goes straight into the encoder's buffer and is measured there before it is
        // filtered.
        const FrameScaler scaler{view};
        if (auto started = encoder.start(scaler.width(), scaler.height()); !started) {
            return std::unexpected{std::move(started.error())};
        }
        for (std::uint32_t y = 0; y < scaler.height(); ++y) {
            const std::span<std::uint8_t> row = encoder.next_row();
            scaler.scale_row(y, row.data());
            non_black += count_non_black(row);
            encoder.commit_row();
        }
        // Widened to size_t before multiplying, so the product of two 32-bit sides cannot wrap in
        // 32 bits.
        pixel_count = std::size_t{scaler.width()} * scaler.height();
    } // the grabbed frame, and with it the window's redirection, is released before compressing

    const auto png = encoder.finish();
    if (!png) {
        return std::unexpected{png.error()};
    }
    return CaptureResult{
        .png = trellis::base64_encode(*png),
        .non_black = non_black_share(non_black, pixel_count),
    };
}

// Builds a fresh encoder for each call, so nothing is reused across captures.
std::expected<CaptureResult, std::string> capture_meeting_window(WindowEnumerator& windows,
                                                                 FrameGrabber& grabber) {
    PngEncoder encoder;
    return capture_meeting_window(windows, grabber, encoder);
}

} // namespace varnu::window_capture
