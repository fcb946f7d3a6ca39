#include "window_capture/capture_command.hpp"
#include "window_capture/capture_meeting_window.hpp"
#include "window_capture/x11_connection.hpp"
#include "window_capture/x11_frame_grabber.hpp"
#include "window_capture/x11_window_enumerator.hpp"

namespace varnu::window_capture {

std::expected<CaptureResult, std::string> capture_meeting_window() {
    // The connection is the capture machinery here: without a display (a session without an X server)
    // screen capture is unavailable.
    auto connection = x11::X11Connection::open();
    if (!connection) {
        return std::unexpected(
            capture_failure_message({CaptureStep::capture_unavailable, connection.error()}));
    }
    x11::X11WindowEnumerator windows{**connection};
    x11::X11FrameGrabber grabber{**connection};
    return capture_meeting_window(windows, grabber);
}

} // namespace varnu::window_capture
