#include "framework/platform/gio_url_opener_backend.hpp"

#include <unistd.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "framework/glib/exit_signals.hpp"
#include "framework/glib/gobject_ptr.hpp"

namespace trellis::platform {
namespace {

// The handler GIO's default launch picks first: the desktop's default for the URL's scheme.
glib::GObjectPtr<GAppInfo> default_handler_for_scheme(const std::string& url) {
    const glib::GCharPtr scheme{g_uri_parse_scheme(url.c_str())};
    if (!scheme || *scheme == '\0') {
        return nullptr;
    }
    return glib::adopt(g_app_info_get_default_for_uri_scheme(scheme.get()));
}

// Runs in the new process between fork and exec: only async-signal-safe calls. Once in a session of its own,
// the terminal's Ctrl-C, its closing and signals to the shell's process group no longer reach the program.
void leave_the_shells_session(gpointer /*unused*/) {
    ::setsid();
}

gboolean launch_default_for(const std::string& url, GError** error) {
    const auto handler = default_handler_for_scheme(url);
    if (!G_IS_DESKTOP_APP_INFO(handler.get())) {
        // None, or one GIO does not start as a desktop entry: its default launch, which also looks further.
        return g_app_info_launch_default_for_uri(url.c_str(), nullptr, error);
    }
    GList uris{.data = const_cast<char*>(url.c_str()), .next = nullptr, .prev = nullptr};
    // GIO's own flags for a desktop entry. The bus starts a D-Bus-activated handler, outside the shell's
    // session already, and ignores flags and setup.
    return g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(handler.get()), &uris, nullptr,
                                                     G_SPAWN_SEARCH_PATH, leave_the_shells_session, nullptr,
                                                     nullptr, nullptr, error);
}

} // namespace

std::expected<void, std::string> GioUrlOpenerBackend::open(const std::string& url) {
    GError* raw_error = nullptr;
    // The program that opens it is the user's, not the shell's: it ends at the desktop session's end as any
    // does.
    const glib::ExitSignalsLetIn let_in;
    if (launch_default_for(url, &raw_error) == FALSE) {
        const glib::GErrorPtr error{raw_error};
        return std::unexpected{"cannot open " + url + ": " + (error ? error->message : "unknown error")};
    }
    return {};
}

} // namespace trellis::platform
