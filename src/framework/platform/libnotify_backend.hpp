#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framework/facilities/notifier.hpp"

namespace trellis::platform {

// Desktop notifications through libnotify (the freedesktop notification service on the session bus).
// UI thread only: libnotify reports actions and closings on the main context.
class LibnotifyBackend final : public NotificationBackend {
public:
    explicit LibnotifyBackend(std::string application_name);
    ~LibnotifyBackend() override;

    [[nodiscard]] std::expected<void, std::string> start(std::weak_ptr<NotificationEvents> events) override;
    [[nodiscard]] std::expected<void, std::string> show(const ShownNotification& notification) override;
    void close(NotificationId id) override;

    struct Shown; // one notification on the desktop

private:
    // `body` as the service will show it as text: escaped when the service reads the body as markup.
    std::string body_as_text(const std::string& body);

    std::string m_application_name;
    std::optional<bool> m_body_markup; // asked of the service at the first notification
    std::weak_ptr<NotificationEvents> m_events;
    // Shared with the signal handlers, which outlive nothing they point to.
    std::shared_ptr<std::map<NotificationId, std::shared_ptr<Shown>>> m_shown;
};

} // namespace trellis::platform
