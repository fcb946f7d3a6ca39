/*
 * Lists the application windows a user would see on the current desktop.
 * enumerate_top_level_windows reads the current desktop from the root and takes candidates from
 * client_windows. It passes each candidate to describe, which drops windows that are not viewable,
 * are iconic or sit on another desktop, and fills in name, title, size and kind. The owner's pid
 * comes from the X-Resource extension when the constructor found version 1.2 or later, otherwise
 * from _NET_WM_PID, and is then resolved through /proc.
 */
#include "window_capture/x11_window_enumerator.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

namespace varnu::window_capture::x11 {
namespace {

// A window whose desktop is this value is kept on every desktop.
constexpr unsigned long all_desktops = 0xFFFFFFFF;
constexpr unsigned long wm_state_iconic = 3; // IconicState

// Atoms read from a property arrive as unsigned long values, so membership is a plain search.
bool contains(const std::vector<unsigned long>& items, Atom atom) {
    return std::ranges::find(items, atom) != items.end();
}

// The process that owns a window's resources, as the server knows it (only for local clients).
std::optional<long> pid_from_server(X11Connection& connection, Window window) {
    XResClientIdSpec pid_query{.client = window, .mask = XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    // The query asks for the pid of the client owning the window's resource id.
    const Status status = XResQueryClientIds(connection.display(), 1, &pid_query, &count, &ids);
    // The deleter copies count after the query has set it, so it must be made after the call. It
    // frees ids on every return, error paths included.
    const auto destroy = [count](XResClientIdValue* values) { XResClientIdsDestroy(count, values); };
    const std::unique_ptr<XResClientIdValue, decltype(destroy)> owned{ids, destroy};
    if (connection.take_error() || status != Success) {
        return std::nullopt;
    }
    for (long i = 0; i < count; ++i) {
        // Values that carry no pid give no positive number, so the first positive one wins.
        const pid_t pid = XResGetClientPid(&ids[i]);
        if (pid > 0) {
            return pid;
        }
    }
    return std::nullopt;
}

} // namespace

std::string executable_name_of(long pid) {
    std::error_code error;
    // This fails when the process is gone or its link cannot be read, and the name is then empty.
    const auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) {
        return {};
    }
    std::string name = path.filename().string();
    // A program whose file was replaced while it ran (an upgrade) still runs under its name.
    constexpr std::string_view deleted = " (deleted)";
    // For example "foo (deleted)" becomes "foo".
    if (name.ends_with(deleted)) {
        name.resize(name.size() - deleted.size());
    }
    return name;
}

X11WindowEnumerator::X11WindowEnumerator(X11Connection& connection)
    : m_connection(connection), m_atoms(Atoms::intern(connection.display())) {
    // Client ids with pids arrived in version 1.2 of the X-Resource extension.
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    // The version is asked only when the extension exists, through short-circuiting.
    m_server_reports_pids = XResQueryExtension(connection.display(), &event_base, &error_base) != False &&
                            XResQueryVersion(connection.display(), &major, &minor) != 0 &&
                            (major > 1 || (major == 1 && minor >= 2));
    // This clears any error the probes left, so later take_error calls report only their own
    // requests.
    m_connection.take_error();
}

std::vector<TopLevelWindow> X11WindowEnumerator::enumerate_top_level_windows() {
    std::optional<unsigned long> current_desktop;
    // Without _NET_CURRENT_DESKTOP no desktop filter applies in describe.
    if (const auto desktop =
            read_long_property(m_connection, m_connection.root(), m_atoms.net_current_desktop, XA_CARDINAL);
        desktop && !desktop->empty()) {
        current_desktop = desktop->front();
    }
    std::vector<TopLevelWindow> windows;
    for (const Window window : client_windows()) {
        if (auto described = describe(window, current_desktop)) {
            windows.push_back(std::move(*described));
        }
    }
    return windows;
}

std::vector<Window> X11WindowEnumerator::client_windows() {
    if (const auto clients =
            read_long_property(m_connection, m_connection.root(), m_atoms.net_client_list, XA_WINDOW)) {
        // A present but empty client list returns no windows rather than falling back to the tree
        // search.
        return std::vector<Window>(clients->begin(), clients->end());
    }
    // No EWMH window manager: a reparenting one puts WM_STATE on the client inside its frame.
    const auto has_wm_state = [this](Window window) {
        return read_long_property(m_connection, window, m_atoms.wm_state, m_atoms.wm_state).has_value();
    };
    std::vector<Window> clients;
    const auto top = query_tree(m_connection, m_connection.root());
    // Each root child is searched depth first, and the break stops at its first window carrying
    // WM_STATE. So each root child yields at most one client, and a child with no WM_STATE beneath
    // it yields none.
    for (const Window child : top ? top->children : std::vector<Window>{}) {
        std::vector<Window> pending{child};
        while (!pending.empty()) {
            const Window candidate = pending.back();
            pending.pop_back();
            if (has_wm_state(candidate)) {
                clients.push_back(candidate);
                break;
            }
            if (const auto tree = query_tree(m_connection, candidate)) {
                pending.insert(pending.end(), tree->children.begin(), tree->children.end());
            }
        }
    }
    return clients;
}

std::optional<TopLevelWindow> X11WindowEnumerator::describe(Window window,
                                                            std::optional<unsigned long> current_desktop) {
    const auto attributes = viewable_attributes(m_connection, window);
    if (!attributes) {
        return std::nullopt;
    }
    const auto net_wm_state = read_long_property(m_connection, window, m_atoms.net_wm_state, XA_ATOM)
                                  .value_or(std::vector<unsigned long>{});
    if (is_iconic(window, net_wm_state)) {
        return std::nullopt;
    }
    if (const auto desktop = read_long_property(m_connection, window, m_atoms.net_wm_desktop, XA_CARDINAL);
        desktop && !desktop->empty() && current_desktop && desktop->front() != all_desktops &&
        desktop->front() != *current_desktop) {
        return std::nullopt;
    }
    // on_screen can be true unconditionally because only viewable windows reach here. For width
    // 800 and border 1 the width is 802.
    return TopLevelWindow{.app_name = app_name(window),
                          .window_title = title(window),
                          // The size checked is that of the rectangle the capture reads: the window's own,
                          // without the window manager's frame.
                          .width = static_cast<double>(attributes->width + 2 * attributes->border_width),
                          .height = static_cast<double>(attributes->height + 2 * attributes->border_width),
                          .id = static_cast<std::uint32_t>(window),
                          .tool_window = is_tool_window(window, net_wm_state) ? 1u : 0u,
                          .on_screen = true,
                          .handle = window};
}

bool X11WindowEnumerator::is_iconic(Window window, const std::vector<unsigned long>& net_wm_state) {
    // The hidden state needs no request, so it is tried before reading WM_STATE.
    if (contains(net_wm_state, m_atoms.net_wm_state_hidden)) {
        return true;
    }
    const auto wm_state = read_long_property(m_connection, window, m_atoms.wm_state, m_atoms.wm_state);
    // Only the first WM_STATE value, the state itself, is compared.
    return wm_state && !wm_state->empty() && wm_state->front() == wm_state_iconic;
}

bool X11WindowEnumerator::is_tool_window(Window window, const std::vector<unsigned long>& net_wm_state) {
    if (contains(net_wm_state, m_atoms.net_wm_state_skip_taskbar)) {
        return true;
    }
    const auto types = read_long_property(m_connection, window, m_atoms.net_wm_window_type, XA_ATOM);
    // The types are listed by preference; the first one decides.
    return types && !types->empty() && m_atoms.is_tool_window_type(m_connection.display(), types->front());
}

// Not cut to the 511 UTF-16 units a window text holds elsewhere: no step of the capture reads the title (the
// selection goes by application, size and kind), so its length changes nothing.
std::optional<std::string> X11WindowEnumerator::title(Window window) {
    // The UTF-8 _NET_WM_NAME wins, and WM_NAME is used only when it is absent.
    if (auto name = read_text_property(m_connection, window, m_atoms.net_wm_name, m_atoms.utf8_string)) {
        return name;
    }
    return read_wm_name(m_connection, window);
}

std::string X11WindowEnumerator::app_name(Window window) {
    // Without pid support on the server, or when it gives no pid, _NET_WM_PID is read. A value of
    // zero is refused, and no pid at all gives an empty name.
    std::optional<long> pid = m_server_reports_pids ? pid_from_server(m_connection, window) : std::nullopt;
    if (!pid) {
        if (const auto net_wm_pid = read_long_property(m_connection, window, m_atoms.net_wm_pid, XA_CARDINAL);
            net_wm_pid && !net_wm_pid->empty() && net_wm_pid->front() > 0) {
            pid = static_cast<long>(net_wm_pid->front());
        }
    }
    return pid ? executable_name_of(*pid) : std::string{};
}

} // namespace varnu::window_capture::x11
