#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <X11/Xlib.h>

namespace varnu::window_capture::x11 {

// One protocol error as the server reported it.
struct XError {
    unsigned char error_code = 0;
    unsigned char request_code = 0;
    unsigned char minor_code = 0;
    XID resource = 0;
    std::string text; // the server library's own description, e.g. "BadWindow (invalid Window parameter)"
};

// A connection of the capture's own (never the toolkit's), whose protocol errors are collected here
// instead of reaching the process-wide handler, which would print them or exit. Windows can vanish at any
// moment, so every call on another client's window is expected to fail now and then.
//
// One connection is open at a time, whichever thread opens it (the error handler is process-wide); it is
// used by the thread that opened it.
class X11Connection {
public:
    // Connects to the display named by $DISPLAY; the error is why that failed.
    [[nodiscard]] static std::expected<std::unique_ptr<X11Connection>, std::string> open();

    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;
    ~X11Connection();

    Display* display() const { return m_display; }
    Window root() const { return DefaultRootWindow(m_display); }

    // The first error since the last take, cleared. Requests with replies have delivered their errors
    // when they return; use sync_and_take_error() after requests without one.
    std::optional<XError> take_error();
    std::optional<XError> sync_and_take_error();

    // For the error handlers only.
    void record_error(const XErrorEvent& event);
    void record_connection_lost() { m_connection_lost = true; }

private:
    explicit X11Connection(Display* display);

    Display* m_display;
    std::optional<XErrorEvent> m_first_error;
    bool m_connection_lost = false;
};

} // namespace varnu::window_capture::x11
