#pragma once

#include <memory>

#include "framework/facilities/notifier.hpp"
#include "framework/runtime/extension.hpp"

namespace trellis {

// The "notification" extension: registers a Notifier over `backend` as application state and answers the
// pages' notification commands with it.
std::unique_ptr<Extension> make_notification_extension(std::shared_ptr<NotificationBackend> backend);

} // namespace trellis
