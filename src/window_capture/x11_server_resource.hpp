#pragma once

#include <X11/Xlib.h>

#include "window_capture/x11_connection.hpp"

namespace varnu::window_capture::x11 {

// Something the server holds for us on another client's window (a redirection, a pixmap, a damage watch),
// given back with `Release(display, id)` when this object goes.
template <auto Release>
class ServerResource {
public:
    ServerResource(X11Connection& connection, XID id) : m_connection(connection), m_id(id) {}
    ServerResource(const ServerResource&) = delete;
    ServerResource& operator=(const ServerResource&) = delete;
    ~ServerResource() {
        Release(m_connection.display(), m_id);
        m_connection.sync_and_take_error(); // a window gone by now is no failure
    }

    XID get() const { return m_id; }

private:
    X11Connection& m_connection;
    XID m_id;
};

} // namespace varnu::window_capture::x11
