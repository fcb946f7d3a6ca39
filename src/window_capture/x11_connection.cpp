#include "window_capture/x11_connection.hpp"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace varnu::window_capture::x11 {
namespace {

// Xlib's protocol error handler is process-wide and carries no user data, so the open capture connection
// has to be reachable from it. Ours is installed once and stays: putting back the one it replaced would
// undo whatever the toolkit installed meanwhile (it swaps handlers around its own error traps, on the UI
// thread, while a capture may run on another).
class ErrorRouting {
public:
    static ErrorRouting& instance() {
        static ErrorRouting routing;
        return routing;
    }

    // Claims the one place for a capture connection; false while another holds it.
    bool reserve() {
        std::call_once(m_installed, [this] { m_previous.store(XSetErrorHandler(on_x_error)); });
        std::scoped_lock lock{m_mutex};
        return !std::exchange(m_reserved, true);
    }

    void attach(X11Connection& connection) {
        std::scoped_lock lock{m_mutex};
        m_connection = &connection;
    }

    void release() {
        std::scoped_lock lock{m_mutex};
        m_connection = nullptr;
        m_reserved = false;
    }

private:
    static int on_x_error(Display* display, XErrorEvent* event) { return instance().route(display, *event); }

    int route(Display* display, XErrorEvent& event) {
        {
            std::scoped_lock lock{m_mutex};
            if (m_connection != nullptr && m_connection->display() == display) {
                m_connection->record_error(event);
                return 0;
            }
        }
        // Another connection's error (the toolkit's): the handler from before ours decides.
        const XErrorHandler previous = m_previous.load();
        return previous != nullptr ? previous(display, &event) : 0;
    }

    std::once_flag m_installed;
    std::atomic<XErrorHandler> m_previous{nullptr};
    std::mutex m_mutex;
    bool m_reserved = false;
    X11Connection* m_connection = nullptr;
};

void on_connection_lost(Display*, void* connection) {
    // Returning keeps the process alive; the connection's calls fail from here on.
    static_cast<X11Connection*>(connection)->record_connection_lost();
}

} // namespace

std::expected<std::unique_ptr<X11Connection>, std::string> X11Connection::open() {
    auto& routing = ErrorRouting::instance();
    if (!routing.reserve()) {
        return std::unexpected{std::string{"another capture is using its X connection"}};
    }
    const char* name = XDisplayName(nullptr);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        routing.release();
        if (name == nullptr || *name == '\0') {
            return std::unexpected{std::string{"no X display is set"}};
        }
        return std::unexpected{"cannot open X display \"" + std::string{name} + "\""};
    }
    return std::unique_ptr<X11Connection>{new X11Connection(display)};
}

X11Connection::X11Connection(Display* display) : m_display(display) {
    ErrorRouting::instance().attach(*this);
    XSetIOErrorExitHandler(m_display, on_connection_lost, this);
}

X11Connection::~X11Connection() {
    // Closing syncs, so late errors of this connection still arrive while it is attached.
    XCloseDisplay(m_display);
    ErrorRouting::instance().release();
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
