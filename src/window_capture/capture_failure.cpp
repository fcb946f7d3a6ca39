/*
 * Turns a failed capture step into the sentence shown to the user. Steps with a variable cause add
 * the platform's reason, steps with a fixed cause ignore it, and platform_call passes the reason
 * through on its own.
 */
#include "window_capture/frame_grabber.hpp"

namespace varnu::window_capture {

std::string capture_failure_message(const CaptureFailure& failure) {
    const std::string& reason = failure.reason;
    switch (failure.step) {
    case CaptureStep::create_device:
        return "Could not create a Direct3D device: " + reason;
    case CaptureStep::device_missing:
        return "Direct3D device was null";
    case CaptureStep::context_missing:
        return "Direct3D context was null";
    case CaptureStep::bridge_device:
        return "Could not bridge Direct3D to WinRT: " + reason;
    case CaptureStep::capture_unavailable:
        // Here the reason sits in the middle of the sentence, followed by the minimum Windows
        // version that screen capture needs.
        return "Windows screen capture is unavailable: " + reason + ". Needs Windows 10 1903 or later.";
    case CaptureStep::target_window:
        return "Could not target the meeting window: " + reason;
    case CaptureStep::create_frame_pool:
        return "Could not create a capture frame pool: " + reason;
    case CaptureStep::start_session:
        return "Could not start a capture session: " + reason;
    case CaptureStep::no_frame:
        return "The meeting window produced no frame to capture.";
    case CaptureStep::allocate_readback:
        return "Could not allocate a readback texture: " + reason;
    case CaptureStep::readback_missing:
        return "Readback texture was null";
    case CaptureStep::read_pixels:
        return "Could not read the captured pixels: " + reason;
    case CaptureStep::window_closed:
        return "The meeting window closed before it could be captured.";
    case CaptureStep::platform_call:
        return reason;
    }
    // Reached only when step holds a value outside the named enumerators, since every case above
    // returns; the reason alone is the answer then.
    return reason;
}

} // namespace varnu::window_capture
