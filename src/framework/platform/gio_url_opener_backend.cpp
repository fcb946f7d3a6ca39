#include "framework/platform/gio_url_opener_backend.hpp"

#include <gio/gio.h>

#include "framework/glib/exit_signals.hpp"
#include "framework/glib/gobject_ptr.hpp"

namespace trellis::platform {

std::expected<void, std::string> GioUrlOpenerBackend::open(const std::string& url) {
    GError* raw_error = nullptr;
    // The program that opens it is the user's, not the shell's: it ends at the session's end as any does.
    const glib::ExitSignalsLetIn let_in;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error) == FALSE) {
        const glib::GErrorPtr error{raw_error};
        return std::unexpected{"cannot open " + url + ": " + (error ? error->message : "unknown error")};
    }
    return {};
}

} // namespace trellis::platform
