#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "window_capture/frame_scaling.hpp"

namespace varnu::window_capture {

// The capture step at which a grab failed; each has its own sentence (capture_failure_message).
enum class CaptureStep {
    create_device,       // "Could not create a Direct3D device: {}"
    device_missing,      // "Direct3D device was null"
    context_missing,     // "Direct3D context was null"
    bridge_device,       // "Could not bridge Direct3D to WinRT: {}"
    capture_unavailable, // "Windows screen capture is unavailable: {}. …"
    target_window,       // "Could not target the meeting window: {}"
    create_frame_pool,   // "Could not create a capture frame pool: {}"
    start_session,       // "Could not start a capture session: {}"
    no_frame,            // "The meeting window produced no frame to capture."
    allocate_readback,   // "Could not allocate a readback texture: {}"
    readback_missing,    // "Readback texture was null"
    read_pixels,         // "Could not read the captured pixels: {}"
    window_closed,       // "The meeting window closed before it could be captured."
    platform_call,       // the platform's error text alone
};

struct CaptureFailure {
    CaptureStep step;
    std::string reason; // the platform's own text for the failure; unused by the fixed sentences
};

// The user-facing sentence for a failed capture step.
std::string capture_failure_message(const CaptureFailure& failure);

// One grabbed frame; its pixels stay readable until it is destroyed.
class CapturedFrame {
public:
    virtual ~CapturedFrame() = default;
    virtual FrameView view() const = 0;
};

// Grabs one frame of a window, given its platform handle.
class FrameGrabber {
public:
    virtual ~FrameGrabber() = default;
    [[nodiscard]] virtual std::expected<std::unique_ptr<CapturedFrame>, CaptureFailure>
    grab_frame(std::uint64_t window_handle) = 0;
};

} // namespace varnu::window_capture
