/*
 * Binds the shell, updater and notification facilities to desktop backends: GioUrlOpenerBackend,
 * SoupUpdateFetcher and LibnotifyBackend. Each function wraps its backend in a shared_ptr and
 * passes it to the overload that takes a backend.
 */
#include "framework/platform/desktop_facilities.hpp"

#include "framework/facilities/notification_extension.hpp"
#include "framework/facilities/shell_extension.hpp"
#include "framework/platform/gio_url_opener_backend.hpp"
#include "framework/platform/libnotify_backend.hpp"
#include "framework/platform/soup_update_fetcher.hpp"
#include "framework/updater/updater_extension.hpp"

namespace trellis {

std::unique_ptr<Extension> make_shell_extension() {
    // Every call builds a fresh backend, so two extensions share nothing.
    return make_shell_extension(std::make_shared<platform::GioUrlOpenerBackend>());
}

std::unique_ptr<Extension> make_updater_extension(std::filesystem::path installed_executable) {
    return make_updater_extension(std::make_shared<platform::SoupUpdateFetcher>(),
                                  std::move(installed_executable));
}

std::unique_ptr<Extension> make_notification_extension(std::string application_name) {
    // LibnotifyBackend keeps the name and gives it to notify_init in start, unless libnotify is
    // already initialised.
    return make_notification_extension(
        std::make_shared<platform::LibnotifyBackend>(std::move(application_name)));
}

} // namespace trellis
