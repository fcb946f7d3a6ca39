/*
 * Keeps track of the desktop notifications that are shown and their registered action types, and
 * passes each show and close through to the backend. show picks or reuses an id under the mutex
 * and calls the backend with the mutex released. It records the notification as active only once
 * the backend accepts it. The backend's callbacks, on_action and on_closed, read and prune that
 * same map.
 */
#include "framework/facilities/notifier.hpp"

#include <limits>

namespace trellis {

Notifier::Notifier(AppRuntime& runtime, std::shared_ptr<NotificationBackend> backend)
    : m_runtime{runtime}, m_backend{std::move(backend)} {}

std::expected<void, std::string> Notifier::show(std::string_view title, std::string_view body) {
    // Delegates to the request form with no id and no action type, then discards the assigned id
    // and keeps only a possible error.
    const auto shown = show(NotificationRequest{.id = std::nullopt,
                                                .title = std::string{title},
                                                .body = std::string{body},
                                                .action_type_id = std::nullopt});
    if (!shown) {
        return std::unexpected{shown.error()};
    }
    return {};
}

NotificationId Notifier::next_free_id() {
    do {
        // Wraps from the largest id to 1, never 0, and skips ids that are still active: with
        // m_last_id at 2147483647 and id 1 active, the result is 2. Callers hold m_mutex.
        m_last_id = m_last_id == std::numeric_limits<NotificationId>::max() ? 1 : m_last_id + 1;
    } while (m_active.contains(m_last_id));
    return m_last_id;
}

std::expected<NotificationId, std::string> Notifier::show(const NotificationRequest& request) {
    ShownNotification notification{.id = 0,
                                   .title = request.title,
                                   .body = request.body,
                                   .action_type_id = request.action_type_id,
                                   .actions = {}};
    {
        std::scoped_lock lock{m_mutex};
        if (request.action_type_id) {
            const auto type = m_action_types.find(*request.action_type_id);
            if (type == m_action_types.end()) {
                return std::unexpected{"unknown notification action type \"" + *request.action_type_id +
                                       "\": register it with register_action_types first"};
            }
            notification.actions = type->second;
        }
        // A caller-given id is kept even when it is active, so both the backend and m_active
        // replace that notification.
        notification.id = request.id.value_or(0);
        if (!request.id) {
            notification.id = next_free_id();
        }
    }
    // The mutex is not held during the backend call. An id allocated above but refused by the
    // backend is never recorded.
    if (auto shown = m_backend->show(notification); !shown) {
        return std::unexpected{shown.error()};
    }
    const auto id = notification.id;
    std::scoped_lock lock{m_mutex};
    m_active.insert_or_assign(id, std::move(notification));
    return id;
}

std::vector<ShownNotification> Notifier::active() const {
    std::scoped_lock lock{m_mutex};
    std::vector<ShownNotification> shown;
    for (const auto& [id, notification] : m_active) {
        shown.push_back(notification);
    }
    return shown;
}

void Notifier::remove_active(const std::vector<NotificationId>& ids) {
    std::vector<NotificationId> to_close;
    {
        std::scoped_lock lock{m_mutex};
        for (const auto id : ids) {
            // Only ids that were active are closed, so an unknown or repeated id causes no backend
            // call.
            if (m_active.erase(id) > 0) {
                to_close.push_back(id);
            }
        }
    }
    for (const auto id : to_close) {
        m_backend->close(id);
    }
}

void Notifier::register_action_type(std::string id, std::vector<NotificationAction> actions) {
    std::scoped_lock lock{m_mutex};
    m_action_types.insert_or_assign(std::move(id), std::move(actions));
}

void Notifier::listen_for_actions() {
    std::scoped_lock lock{m_mutex};
    m_actions_wanted = true;
}

void Notifier::on_action(NotificationId id, const std::string& action_id) {
    nlohmann::json payload{{"id", id}, {"actionId", action_id}, {"actionTypeId", nullptr}};
    {
        std::scoped_lock lock{m_mutex};
        const auto found = m_active.find(id);
        // Actions are dropped until listen_for_actions has been called, and also for ids no longer
        // active. The event is emitted after the lock is released.
        if (!m_actions_wanted || found == m_active.end()) {
            return;
        }
        if (found->second.action_type_id) {
            payload["actionTypeId"] = *found->second.action_type_id;
        }
    }
    m_runtime.emit(action_event, payload);
}

void Notifier::on_closed(NotificationId id) {
    std::scoped_lock lock{m_mutex};
    m_active.erase(id);
}

} // namespace trellis
