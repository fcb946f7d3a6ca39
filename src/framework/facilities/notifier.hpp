#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/app_runtime.hpp"

namespace trellis {

using NotificationId = std::int32_t;

struct NotificationAction {
    std::string id;
    std::string title;
    bool operator==(const NotificationAction&) const = default;
};

// What a page or the application asks to show.
struct NotificationRequest {
    std::optional<NotificationId> id; // replaces the active notification with this id
    std::string title;
    std::string body;
    std::optional<std::string> action_type_id;
};

struct ShownNotification {
    NotificationId id = 0;
    std::string title;
    std::string body;
    std::optional<std::string> action_type_id;
    std::vector<NotificationAction> actions;
};

// What the desktop reports about a shown notification (on the UI thread).
class NotificationEvents {
public:
    virtual ~NotificationEvents() = default;
    virtual void on_action(NotificationId id, const std::string& action_id) = 0;
    virtual void on_closed(NotificationId id) = 0;
};

// The desktop's notification service.
class NotificationBackend {
public:
    virtual ~NotificationBackend() = default;
    // Reports to `events` as long as it lives.
    [[nodiscard]] virtual std::expected<void, std::string>
    start(std::weak_ptr<NotificationEvents> events) = 0;
    // Shows `notification`, replacing the one shown before with the same id.
    [[nodiscard]] virtual std::expected<void, std::string> show(const ShownNotification& notification) = 0;
    virtual void close(NotificationId id) = 0;
};

// Desktop notifications: the notification extension registers one as application state. UI thread only,
// except for the read-only queries, which any thread may make.
class Notifier final : public NotificationEvents {
public:
    static constexpr std::string_view action_event = "notification-action-performed";

    // `runtime` sends the action events; it keeps this notifier in its state registry, so it outlives it.
    Notifier(AppRuntime& runtime, std::shared_ptr<NotificationBackend> backend);

    // Shows a notification with only a title and a body; the answer says whether the desktop took it.
    [[nodiscard]] std::expected<void, std::string> show(std::string_view title, std::string_view body);
    [[nodiscard]] std::expected<NotificationId, std::string> show(const NotificationRequest& request);

    [[trellis::any_thread]] std::vector<ShownNotification> active() const;
    void remove_active(const std::vector<NotificationId>& ids);

    void register_action_type(std::string id, std::vector<NotificationAction> actions);
    // From now on an activated action is sent to the pages as the event `action_event`.
    void listen_for_actions();

    void on_action(NotificationId id, const std::string& action_id) override;
    void on_closed(NotificationId id) override;

private:
    NotificationId next_free_id();

    AppRuntime& m_runtime;
    std::shared_ptr<NotificationBackend> m_backend;
    mutable std::mutex m_mutex;
    std::map<NotificationId, ShownNotification> m_active;
    std::map<std::string, std::vector<NotificationAction>, std::less<>> m_action_types;
    NotificationId m_last_id = 0;
    bool m_actions_wanted = false;
};

} // namespace trellis
