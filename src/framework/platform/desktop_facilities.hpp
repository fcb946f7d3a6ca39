#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "framework/runtime/extension.hpp"

namespace trellis {

// The facilities that need the desktop's services, ready to register. The portable ones are
// make_deep_link_extension, make_process_extension and make_window_state_extension.

// "shell": http, https and mailto links opened with the desktop's default handlers.
std::unique_ptr<Extension> make_shell_extension();

// "updater": updates fetched over HTTPS, replacing the file at `installed_executable` once verified (an empty
// path, when it cannot be told, is refused).
std::unique_ptr<Extension> make_updater_extension(std::filesystem::path installed_executable);

// "notification": desktop notifications, which the notification service attributes to `application_name`.
std::unique_ptr<Extension> make_notification_extension(std::string application_name);

} // namespace trellis
