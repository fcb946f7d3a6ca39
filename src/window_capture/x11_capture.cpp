/*
 * Runs each capture over a fresh X connection, handing the window enumerator, the frame grabber
 * and the PNG encoder to capture_meeting_window. The shared-memory segment cache and the encoder
 * live in Buffers, which outlive each capture, so their memory can be reused.
 */
#include "window_capture/x11_capture.hpp"

#include "window_capture/capture_command.hpp"
#include "window_capture/png_encoder.hpp"
#include "window_capture/x11_connection.hpp"
#include "window_capture/x11_frame_grabber.hpp"
#include "window_capture/x11_shm_image.hpp"
#include "window_capture/x11_window_enumerator.hpp"

namespace varnu::window_capture {

struct MeetingWindowCapture::Buffers {
    x11::SegmentCache segments;
    PngEncoder encoder;
};

MeetingWindowCapture::MeetingWindowCapture() : m_buffers(std::make_unique<Buffers>()) {}

MeetingWindowCapture::~MeetingWindowCapture() = default;

std::expected<CaptureResult, std::string> MeetingWindowCapture::capture() {
    // The connection is the capture machinery here: without a display (a session without an X server)
    // screen capture is unavailable.
    auto connection = x11::X11Connection::open();
    if (!connection) {
        return std::unexpected{
            capture_failure_message({CaptureStep::capture_unavailable, connection.error()})};
    }
    // These are declared after the connection, so both are destroyed before it closes; they hold
    // references to it.
    x11::X11WindowEnumerator windows{**connection};
    x11::X11FrameGrabber grabber{**connection, m_buffers->segments};
    return capture_meeting_window(windows, grabber, m_buffers->encoder);
}

std::expected<CaptureResult, std::string> capture_meeting_window() {
    // The object is a temporary, so its buffers go with it.
    return MeetingWindowCapture{}.capture();
}

} // namespace varnu::window_capture
