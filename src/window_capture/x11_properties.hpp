#pragma once

#include <optional>
#include <string>
#include <vector>

#include "window_capture/x11_connection.hpp"

namespace varnu::window_capture::x11 {

// The atoms the enumeration reads, interned in one round trip.
struct Atoms {
    Atom net_client_list;
    Atom net_current_desktop;
    Atom net_wm_desktop;
    Atom net_wm_state;
    Atom net_wm_state_hidden;
    Atom net_wm_state_skip_taskbar;
    Atom net_wm_window_type;
    Atom net_wm_window_type_normal;
    Atom net_wm_window_type_dialog;
    Atom net_wm_name;
    Atom net_wm_pid;
    Atom utf8_string;
    Atom wm_state;

    static Atoms intern(Display* display);

    // True for an `_NET_WM_WINDOW_TYPE_*` atom other than normal and dialog.
    bool is_tool_window_type(Display* display, Atom type) const;
};

// The 32-bit items of a window property of the given type, as Xlib hands them out (one long each); nothing
// when the window has no such property or is gone.
std::optional<std::vector<unsigned long>> read_long_property(X11Connection& connection, Window window,
                                                             Atom property, Atom type);

// A window's parent and its children, bottom to top.
struct WindowTree {
    Window parent = None;
    std::vector<Window> children;
};

// A window's attributes while it is viewable (mapped, and its ancestors too); nothing when it is not, or is
// gone.
std::optional<XWindowAttributes> viewable_attributes(X11Connection& connection, Window window);

// Nothing when the window is gone.
std::optional<WindowTree> query_tree(X11Connection& connection, Window window);

// An 8-bit text property of the given type; nothing when absent or empty.
std::optional<std::string> read_text_property(X11Connection& connection, Window window, Atom property,
                                              Atom type);

// `WM_NAME` in whatever encoding the client chose, as UTF-8; nothing when absent or empty.
std::optional<std::string> read_wm_name(X11Connection& connection, Window window);

} // namespace varnu::window_capture::x11
