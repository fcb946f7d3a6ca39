#pragma once

#include <X11/Xlib.h>

#include "window_capture/x11_connection.hpp"

namespace varnu::window_capture::x11 {

// True when every pixel of the window is on the screen and no other top-level window (managed or not) lies
// over any of it: then the screen already shows all of the window as its client painted it. False when in
// doubt. `attributes` are the window's own.
bool is_fully_visible(X11Connection& connection, Window window, const XWindowAttributes& attributes);

} // namespace varnu::window_capture::x11
