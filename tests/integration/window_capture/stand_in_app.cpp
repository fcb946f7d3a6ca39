#include "stand_in_app.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace varnu::testing {
namespace {

// True once the window manager lists `window` among its clients, which is what enumeration reads.
bool managed_by_window_manager(unsigned long window) {
    const auto clients = window_manager_clients();
    return clients && std::find(clients->begin(), clients->end(), window) != clients->end();
}

} // namespace

std::optional<std::vector<unsigned long>> window_manager_clients() {
    // A fresh connection on each call, so the answer follows the current DISPLAY; no connection
    // yields no list.
    const std::unique_ptr<Display, decltype(&XCloseDisplay)> display{XOpenDisplay(nullptr), XCloseDisplay};
    if (!display) {
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom client_list = XInternAtom(display.get(), "_NET_CLIENT_LIST", False);
    // Asks for up to 4096 32-bit items of type WINDOW from the root window; a property not yet set
    // comes back with type None and so yields nothing below.
    const int status = XGetWindowProperty(display.get(), DefaultRootWindow(display.get()), client_list, 0,
                                          4096, False, XA_WINDOW, &type, &format, &count, &remaining, &data);
    // Owning data here frees it on every return path, the failures included.
    const std::unique_ptr<unsigned char, decltype(&XFree)> owned{data, XFree};
    if (status != Success || type != XA_WINDOW || format != 32) {
        return std::nullopt;
    }
    const auto* clients = reinterpret_cast<const Window*>(data);
    return std::vector<unsigned long>(clients, clients + count);
}

std::unique_ptr<StandInApp> StandInApp::start(unsigned int width, unsigned int height,
                                              std::vector<std::string> extra_arguments) {
    std::unique_ptr<StandInApp> app{new StandInApp()};
    const auto executable = app->m_folder.path() / "zoom";
    std::filesystem::copy_file(STAND_IN_APP, executable);
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);

    std::vector<std::string> arguments{executable.string(), std::to_string(width), std::to_string(height)};
    arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
    app->m_process.emplace(std::move(arguments), StartedProcess::Output::piped);
    // The one line the stand-in prints once its window is painted.
    const auto line = app->m_process->read_line();
    if (!line) {
        throw std::runtime_error(line.error() == StartedProcess::LineFailure::silent
                                     ? "the stand-in did not announce its window"
                                     : "the stand-in exited before announcing its window");
    }
    app->m_window = std::stoul(*line);
    // The printed id only means the window is painted; enumeration reads the manager's list, so
    // the test waits until the window is listed there.
    if (!poll_until([&] { return managed_by_window_manager(app->m_window); })) {
        throw std::runtime_error("the window manager did not take the stand-in's window");
    }
    return app;
}

} // namespace varnu::testing
