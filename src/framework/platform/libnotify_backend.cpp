#include "framework/platform/libnotify_backend.hpp"

#include <libnotify/notify.h>

#include "framework/glib/gobject_ptr.hpp"
#include "framework/glib/main_thread.hpp"

namespace trellis::platform {

using ShownMap = std::map<NotificationId, std::shared_ptr<LibnotifyBackend::Shown>>;

struct LibnotifyBackend::Shown {
    glib::GObjectPtr<NotifyNotification> notification;
    gulong closed_handler = 0;

    ~Shown() {
        if (notification && closed_handler != 0) {
            g_signal_handler_disconnect(notification.get(), closed_handler);
        }
    }
};

namespace {

// What a signal handler of one notification needs; freed by GLib with the handler.
struct HandlerContext {
    NotificationId id;
    std::weak_ptr<NotificationEvents> events;
    std::weak_ptr<ShownMap> shown;
};

void free_context(gpointer data) {
    delete static_cast<HandlerContext*>(data);
}
void free_context_closure(gpointer data, GClosure* /*closure*/) {
    free_context(data);
}

void on_action(NotifyNotification* /*notification*/, char* action, gpointer data) {
    const auto* context = static_cast<HandlerContext*>(data);
    try {
        if (const auto events = context->events.lock()) {
            events->on_action(context->id, action != nullptr ? action : "");
        }
    } catch (...) {
        // Nothing may unwind into libnotify; a lost action event is all that is lost.
    }
}

void on_closed(NotifyNotification* /*notification*/, gpointer data) {
    const auto* context = static_cast<HandlerContext*>(data);
    try {
        if (const auto shown = context->shown.lock()) {
            if (const auto found = shown->find(context->id); found != shown->end()) {
                // The notification is emitting this signal: let go of it once the emission is over.
                glib::post_to_main_loop([released = std::move(found->second)] {});
                shown->erase(found);
            }
        }
        if (const auto events = context->events.lock()) {
            events->on_closed(context->id);
        }
    } catch (...) {
        // As above.
    }
}

// Whether the notification service reads the body as markup (the summary it always takes as plain text);
// nothing while no service answers.
std::optional<bool> service_reads_body_markup() {
    const std::unique_ptr<GList, void (*)(GList*)> capabilities{
        notify_get_server_caps(), [](GList* list) { g_list_free_full(list, g_free); }};
    if (!capabilities) {
        return std::nullopt;
    }
    for (const GList* capability = capabilities.get(); capability != nullptr; capability = capability->next) {
        if (g_strcmp0(static_cast<const char*>(capability->data), "body-markup") == 0) {
            return true;
        }
    }
    return false;
}

HandlerContext* new_context(NotificationId id, const std::weak_ptr<NotificationEvents>& events,
                            const std::weak_ptr<ShownMap>& shown) {
    return new HandlerContext{id, events, shown};
}

} // namespace

LibnotifyBackend::LibnotifyBackend(std::string application_name)
    : m_application_name{std::move(application_name)}, m_shown{std::make_shared<ShownMap>()} {}

LibnotifyBackend::~LibnotifyBackend() = default;

std::expected<void, std::string> LibnotifyBackend::start(std::weak_ptr<NotificationEvents> events) {
    if (notify_is_initted() == FALSE && notify_init(m_application_name.c_str()) == FALSE) {
        return std::unexpected{std::string{"cannot start desktop notifications"}};
    }
    m_events = std::move(events);
    return {};
}

std::string LibnotifyBackend::body_as_text(const std::string& body) {
    if (!m_body_markup) {
        m_body_markup = service_reads_body_markup();
    }
    // A service that has not answered yet may read markup: the escaped text is the safe guess.
    if (m_body_markup == false) {
        return body;
    }
    const glib::GCharPtr escaped{g_markup_escape_text(body.c_str(), -1)};
    return escaped.get();
}

std::expected<void, std::string> LibnotifyBackend::show(const ShownNotification& request) {
    // The body is the text as given, as the title is: markup in it must not format it or hide a link's
    // target.
    const auto body = body_as_text(request.body);
    std::shared_ptr<Shown> shown;
    if (const auto found = m_shown->find(request.id); found != m_shown->end()) {
        shown = found->second;
        notify_notification_update(shown->notification.get(), request.title.c_str(), body.c_str(), nullptr);
        notify_notification_clear_actions(shown->notification.get());
    } else {
        shown = std::make_shared<Shown>();
        shown->notification =
            glib::adopt(notify_notification_new(request.title.c_str(), body.c_str(), nullptr));
        shown->closed_handler = g_signal_connect_data(
            shown->notification.get(), "closed", G_CALLBACK(on_closed),
            new_context(request.id, m_events, m_shown), free_context_closure, GConnectFlags{});
    }
    for (const auto& action : request.actions) {
        notify_notification_add_action(shown->notification.get(), action.id.c_str(), action.title.c_str(),
                                       on_action, new_context(request.id, m_events, m_shown), free_context);
    }
    GError* raw_error = nullptr;
    if (notify_notification_show(shown->notification.get(), &raw_error) == FALSE) {
        const glib::GErrorPtr error{raw_error};
        m_shown->erase(request.id);
        return std::unexpected{std::string{"cannot show the notification: "} +
                               (error ? error->message : "unknown error")};
    }
    m_shown->insert_or_assign(request.id, std::move(shown));
    return {};
}

void LibnotifyBackend::close(NotificationId id) {
    const auto found = m_shown->find(id);
    if (found == m_shown->end()) {
        return;
    }
    const auto shown = std::move(found->second);
    m_shown->erase(found);
    GError* raw_error = nullptr;
    if (notify_notification_close(shown->notification.get(), &raw_error) == FALSE) {
        // Already gone from the desktop: nothing left to do.
        const glib::GErrorPtr error{raw_error};
    }
}

} // namespace trellis::platform
