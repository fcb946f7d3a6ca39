#pragma once

#include <chrono>
#include <expected>

#include <X11/Xlib.h>

#include "window_capture/x11_connection.hpp"

namespace varnu::window_capture::x11 {

// The longest a capture waits for the window's picture.
inline constexpr std::chrono::milliseconds frame_wait{2500};

enum class Repaint {
    complete,    // the client finished painting (it went quiet after it began), or `limit` ended it
    none,        // nothing was painted within the wait
    window_gone, // the window was unmapped or destroyed during the wait
};

// A freshly redirected window's pixmap holds only what was on the screen: the parts other windows covered
// and the parts beyond the screen's edge are missing until the client paints them. This sends the window
// and its subwindows an exposure of their whole area (as when they are uncovered) and follows the client's
// painting with Damage until it has stopped painting for a moment (a shorter moment once it has covered the
// whole window, and at most a bound after that), the window goes, or `limit` is up.
// `attributes` are the window's own; `damage_event_base` is the Damage extension's first event code.
[[nodiscard]] std::expected<Repaint, XError> repaint_window(X11Connection& connection, Window window,
                                                            const XWindowAttributes& attributes,
                                                            int damage_event_base,
                                                            std::chrono::milliseconds limit);

} // namespace varnu::window_capture::x11
