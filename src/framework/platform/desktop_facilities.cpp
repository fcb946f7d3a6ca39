#include "framework/platform/desktop_facilities.hpp"

#include <system_error>

#include "framework/facilities/notification_extension.hpp"
#include "framework/facilities/shell_extension.hpp"
#include "framework/platform/gio_url_opener_backend.hpp"
#include "framework/platform/libnotify_backend.hpp"
#include "framework/platform/soup_update_fetcher.hpp"
#include "framework/updater/updater_extension.hpp"

namespace trellis {

std::unique_ptr<Extension> make_shell_extension() {
    return make_shell_extension(std::make_shared<platform::GioUrlOpenerBackend>());
}

std::unique_ptr<Extension> make_updater_extension() {
    // The file an update replaces is the executable that runs (an empty path when it cannot be told, which
    // the updater then refuses to install over).
    std::error_code ignored;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ignored);
    return make_updater_extension(std::make_shared<platform::SoupUpdateFetcher>(), std::move(executable));
}

std::unique_ptr<Extension> make_notification_extension(std::string application_name) {
    return make_notification_extension(
        std::make_shared<platform::LibnotifyBackend>(std::move(application_name)));
}

} // namespace trellis
