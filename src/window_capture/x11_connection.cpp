#include "window_capture/x11_connection.hpp"

#include <array>

namespace varnu::window_capture::x11 {
namespace {

// Xlib's protocol error handler is process-wide and carries no user data, so the open capture connection
// has to be reachable from here. It is set and cleared only by X11Connection on the capture's thread.
X11Connection* open_connection = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
    if (open_connection == nullptr) {
        return 0;
    }
    if (display == open_connection->display()) {
        open_connection->record_error(*event);
        return 0;
    }
    // Another connection's error (the toolkit's): the handler it had before the capture decides.
    const XErrorHandler previous = open_connection->previous_handler();
    return previous != nullptr ? previous(display, event) : 0;
}

void on_connection_lost(Display*, void* connection) {
    // Returning keeps the process alive; the connection's calls fail from here on.
    static_cast<X11Connection*>(connection)->record_connection_lost();
}

} // namespace

std::expected<std::unique_ptr<X11Connection>, std::string> X11Connection::open() {
    if (open_connection != nullptr) {
        return std::unexpected{std::string{"another capture is using its X connection"}};
    }
    const char* name = XDisplayName(nullptr);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        if (name == nullptr || *name == '\0') {
            return std::unexpected{std::string{"no X display is set"}};
        }
        return std::unexpected{"cannot open X display \"" + std::string{name} + "\""};
    }
    return std::unique_ptr<X11Connection>{new X11Connection(display)};
}

X11Connection::X11Connection(Display* display) : m_display(display) {
    open_connection = this;
    m_previous_handler = XSetErrorHandler(on_x_error);
    XSetIOErrorExitHandler(m_display, on_connection_lost, this);
}

X11Connection::~X11Connection() {
    // Closing syncs, so late errors of this connection still arrive while the handler is ours.
    XCloseDisplay(m_display);
    XSetErrorHandler(m_previous_handler);
    open_connection = nullptr;
}

void X11Connection::record_error(const XErrorEvent& event) {
    if (!m_first_error) {
        m_first_error = event;
    }
}

std::optional<XError> X11Connection::take_error() {
    if (m_connection_lost) {
        return XError{.text = "the connection to the X server was lost"};
    }
    if (!m_first_error) {
        return std::nullopt;
    }
    const XErrorEvent event = *m_first_error;
    m_first_error.reset();
    std::array<char, 256> text{};
    XGetErrorText(m_display, event.error_code, text.data(), static_cast<int>(text.size()));
    return XError{.error_code = event.error_code,
                  .request_code = event.request_code,
                  .minor_code = event.minor_code,
                  .resource = event.resourceid,
                  .text = text.data()};
}

std::optional<XError> X11Connection::sync_and_take_error() {
    if (!m_connection_lost) {
        XSync(m_display, False);
    }
    return take_error();
}

} // namespace varnu::window_capture::x11
