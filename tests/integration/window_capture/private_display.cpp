/*
 * Starts a private Xvfb server with openbox on it, and points DISPLAY at the new server while the
 * object lives. start reads the display number Xvfb writes to its piped output and sets DISPLAY.
 * It then launches openbox and waits until the root window carries a client list. The destructor
 * stops both and restores the saved DISPLAY.
 */
#include "private_display.hpp"

#include <cstdlib>
#include <stdexcept>

#include "stand_in_app.hpp"

namespace varnu::testing {

std::unique_ptr<PrivateDisplay> PrivateDisplay::start(unsigned int depth, unsigned int width,
                                                      unsigned int height) {
    // Built with new rather than make_unique because the constructor is private.
    std::unique_ptr<PrivateDisplay> display{new PrivateDisplay()};
    const char* previous = std::getenv("DISPLAY");
    display->m_previous_display = previous != nullptr ? previous : "";

    // Xvfb writes the display number it chose, then a line break.
    display->m_server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp",
                                                       "-noreset", "-screen", "0",
                                                       std::to_string(width) + "x" + std::to_string(height) +
                                                           "x" + std::to_string(depth)},
                              StartedProcess::Output::piped);
    const auto number = display->m_server->read_line();
    if (!number) {
        throw std::runtime_error("Xvfb did not report its display");
    }
    // A reported "3" becomes ":3". openbox inherits this environment when it is spawned next, as
    // do the readiness poll and every later XOpenDisplay(nullptr) in this process.
    setenv("DISPLAY", (":" + *number).c_str(), 1);

    display->m_window_manager.emplace(std::vector<std::string>{"openbox", "--sm-disable"});
    // Openbox announces itself before it handles new windows; the client list comes after.
    if (!poll_until([] { return window_manager_clients().has_value(); })) {
        throw std::runtime_error("openbox did not start");
    }
    return display;
}

PrivateDisplay::~PrivateDisplay() {
    // The window manager goes first, while its server still runs, and the server after it.
    m_window_manager.reset();
    m_server.reset();
    setenv("DISPLAY", m_previous_display.c_str(), 1);
}

} // namespace varnu::testing
