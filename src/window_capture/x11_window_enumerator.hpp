#pragma once

#include "window_capture/top_level_window.hpp"
#include "window_capture/x11_connection.hpp"
#include "window_capture/x11_properties.hpp"

namespace varnu::window_capture::x11 {

// The managed top-level windows of the X display, from the window manager's client list (`_NET_CLIENT_LIST`)
// or, without one, from the root's children that carry (or contain a client with) `WM_STATE`.
//
// A window is left out when it is not viewable (hidden), iconic (`WM_STATE` iconic or
// `_NET_WM_STATE_HIDDEN`, the "minimised" case), on another desktop than the current one (the "cloaked"
// case). Size is the window's own with its border, without the window manager's frame: the rectangle the
// capture reads. Title
// `_NET_WM_NAME` then `WM_NAME`, "tool window" a `_NET_WM_WINDOW_TYPE` other than normal or dialog, or
// `_NET_WM_STATE_SKIP_TASKBAR`. The owner's pid comes from the X-Resource extension (`_NET_WM_PID` when
// that gives none) and the application name is the base name of /proc/PID/exe.
class X11WindowEnumerator final : public WindowEnumerator {
public:
    explicit X11WindowEnumerator(X11Connection& connection);
    std::vector<TopLevelWindow> enumerate_top_level_windows() override;

private:
    std::vector<Window> client_windows();
    std::optional<TopLevelWindow> describe(Window window, std::optional<unsigned long> current_desktop);
    bool is_iconic(Window window, const std::vector<unsigned long>& net_wm_state);
    bool is_tool_window(Window window, const std::vector<unsigned long>& net_wm_state);
    std::optional<std::string> title(Window window);
    std::string app_name(Window window);

    X11Connection& m_connection;
    Atoms m_atoms;
    bool m_server_reports_pids = false;
};

// The executable's base name of a process, from /proc/PID/exe; empty when it cannot be read.
std::string executable_name_of(long pid);

} // namespace varnu::window_capture::x11
