#pragma once

#include <optional>

#include "window_capture/frame_grabber.hpp"
#include "window_capture/x11_connection.hpp"
#include "window_capture/x11_shm_image.hpp"

namespace varnu::window_capture::x11 {

struct GrabMethods {
    bool composite = true;     // read the window's own off-screen pixmap (whole window, even when covered)
    bool shared_memory = true; // let the server write the pixels straight into our memory
};

// Grabs one frame of an X window. A window the screen shows whole is read where it is. Otherwise the window
// is redirected off screen (Composite, automatic mode so it stays on screen too), its pixmap named, its
// client made to paint it again (Damage tells when) and the pixmap read. Pixels come through MIT-SHM, or
// without it in the reply of XGetImage. Without Composite the window's visible part is read from the screen;
// without Damage the pixmap is read as the redirection left it.
//
// How the steps of a window capture map to X calls (the sentences stay those of the capture):
// - device, DXGI device, WinRT bridge: query Composite (>= 0.2), Damage and MIT-SHM once; a missing one
//   only selects the fallback, so these steps cannot fail here
// - capture-item factory: the X connection itself; none means capture is unavailable
// - CreateForWindow, item Size: XGetWindowAttributes -> "Could not target the meeting window: {}"
// - (a window the screen shows whole skips the next three steps)
// - CreateFreeThreaded frame pool: XCompositeRedirectWindow -> "Could not create a capture frame pool: {}"
// - CreateCaptureSession: XCompositeNameWindowPixmap -> "Could not start a capture session: {}"
// - Surface, GetDesc: XGetGeometry of the pixmap -> the X error text alone
// - StartCapture, wait for the frame: an Expose event sent to the window, then Damage events until its client
// has painted, at most `frame_wait` -> "The meeting window produced
//   no frame to capture."
// - CreateTexture2D staging texture: XShmCreateImage + shmget/shmat + XShmAttach -> "Could not allocate a
//   readback texture: {}" (no image: "Readback texture was null")
// - CopyResource + Map: XShmGetImage or XGetImage -> "Could not read the captured pixels: {}"
// - Unmap, Close session and pool: XShmDetach, XFreePixmap, XCompositeUnredirectWindow (the segment itself
//   is kept in `segments`)
// "{}" is the X error's own text. Whenever a step fails because the window was destroyed or unmapped in
// the meantime, the answer is "The meeting window closed before it could be captured." instead.
class X11FrameGrabber final : public FrameGrabber {
public:
    // `segments` keeps the shared memory between grabs; it must outlive the grabber and its frames.
    X11FrameGrabber(X11Connection& connection, SegmentCache& segments, GrabMethods wanted = {});
    [[nodiscard]] std::expected<std::unique_ptr<CapturedFrame>, CaptureFailure>
    grab_frame(std::uint64_t window_handle) override;

private:
    X11Connection& m_connection;
    SegmentCache& m_segments;
    GrabMethods m_methods;
    std::optional<int> m_damage_events; // the Damage extension's first event code, when the server has it
};

} // namespace varnu::window_capture::x11
