/*
 * Exposes notification commands to pages as the extension named "notification". initialize creates
 * a Notifier over the backend, starts the backend with it and registers it with the app. Until
 * then handle_command declines every command. Commands are dispatched by name to member handlers,
 * whose value or error becomes the call's answer. Argument readers report an ArgumentProblem (a
 * key and a reason) that the handlers turn into argument errors. Scheduling, permissions and
 * channels are answered with fixed values rather than through the notifier.
 */
#include "framework/facilities/notification_extension.hpp"

#include <functional>
#include <limits>
#include <map>

#include "framework/runtime/command_args.hpp"

namespace trellis {
namespace {

// Keeps the key apart from the reason so read_list can prefix the element index, and the handlers
// can pass both to CommandArgs::error.
struct ArgumentProblem {
    std::string key;
    std::string reason;
};

template <class T>
using Read = std::expected<T, ArgumentProblem>;

// An absent or null member reads as an empty optional, which counts as success. Any other
// non-string value names its type, as in "expected a string, found number".
Read<std::optional<std::string>> optional_string_member(const nlohmann::json& object,
                                                        const std::string& key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::optional<std::string>{};
    }
    if (!found->is_string()) {
        return std::unexpected{
            ArgumentProblem{key, std::string{"expected a string, found "} + found->type_name()}};
    }
    return found->get<std::string>();
}

// Unlike the optional reader, a null value here is present but wrong: it gives "expected a string,
// found null".
Read<std::string> string_member(const nlohmann::json& object, const std::string& key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::unexpected{ArgumentProblem{key, "missing required key " + key}};
    }
    if (!found->is_string()) {
        return std::unexpected{
            ArgumentProblem{key, std::string{"expected a string, found "} + found->type_name()}};
    }
    return found->get<std::string>();
}

// Only JSON integers are accepted, so 3.0 is refused. The value must also lie between 0 and the
// largest NotificationId.
Read<NotificationId> read_id(const nlohmann::json& value, const std::string& key) {
    const bool fits = (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
                       value.get<std::int64_t>() <= std::numeric_limits<NotificationId>::max());
    if (!fits) {
        return std::unexpected{
            ArgumentProblem{key, "expected a notification id (an integer from 0 to 2147483647)"}};
    }
    return static_cast<NotificationId>(value.get<std::int64_t>());
}

// Options that are not an object are reported under "title". All three strings are read before any
// check, and the first failure in the order title, body, actionTypeId is the one reported.
Read<NotificationRequest> read_request(const nlohmann::json& options) {
    if (!options.is_object()) {
        return std::unexpected{
            ArgumentProblem{"title", "expected the notification's options as a JSON object"}};
    }
    NotificationRequest request;
    auto title = string_member(options, "title");
    auto body = optional_string_member(options, "body");
    auto action_type = optional_string_member(options, "actionTypeId");
    if (!title || !body || !action_type) {
        return std::unexpected{!title ? title.error() : !body ? body.error() : action_type.error()};
    }
    request.title = std::move(*title);
    // A missing body becomes an empty string.
    request.body = body->value_or("");
    request.action_type_id = std::move(*action_type);
    // A null id counts as absent, and request.id keeps its default.
    if (const auto id = options.find("id"); id != options.end() && !id->is_null()) {
        auto read = read_id(*id, "id");
        if (!read) {
            return std::unexpected{read.error()};
        }
        request.id = *read;
    }
    return request;
}

// `actions` must be an array of objects, each with string `id` and `title` members. An empty array
// is accepted.
Read<std::vector<NotificationAction>> read_actions(const nlohmann::json& type) {
    const auto actions = type.find("actions");
    if (actions == type.end() || !actions->is_array()) {
        return std::unexpected{
            ArgumentProblem{"actions", "expected an array of {\"id\", \"title\"} objects"}};
    }
    std::vector<NotificationAction> read;
    for (const auto& action : *actions) {
        if (!action.is_object()) {
            return std::unexpected{
                ArgumentProblem{"actions", "expected an array of {\"id\", \"title\"} objects"}};
        }
        auto id = string_member(action, "id");
        auto title = string_member(action, "title");
        if (!id || !title) {
            return std::unexpected{!id ? id.error() : title.error()};
        }
        read.push_back(NotificationAction{std::move(*id), std::move(*title)});
    }
    return read;
}

// Reads {"<key>": [ ... ]}, each element with `read_element`.
template <class T>
std::expected<std::vector<T>, std::string>
read_list(const CommandArgs& args, std::string_view key,
          const std::function<Read<T>(const nlohmann::json&)>& read_element) {
    // The first bad element stops the read. Its message carries the index and the inner key, as in
    // "element 2: id: missing required key id" under `key`.
    const auto list = args.required(key);
    if (!list) {
        return std::unexpected{list.error()};
    }
    if (!(*list)->is_array()) {
        return std::unexpected{
            args.error(key, std::string{"expected an array, found "} + (*list)->type_name())};
    }
    std::vector<T> elements;
    for (std::size_t index = 0; index < (*list)->size(); ++index) {
        auto element = read_element((**list)[index]);
        if (!element) {
            return std::unexpected{args.error(key, "element " + std::to_string(index) + ": " +
                                                       element.error().key + ": " + element.error().reason)};
        }
        elements.push_back(std::move(*element));
    }
    return elements;
}

// A missing action type is written as JSON null, not left out.
nlohmann::json to_json(const ShownNotification& notification) {
    return nlohmann::json{{"id", notification.id},
                          {"title", notification.title},
                          {"body", notification.body},
                          {"actionTypeId", notification.action_type_id
                                               ? nlohmann::json(*notification.action_type_id)
                                               : nlohmann::json(nullptr)}};
}

class NotificationExtension final : public Extension {
public:
    explicit NotificationExtension(std::shared_ptr<NotificationBackend> backend)
        : m_backend{std::move(backend)} {}

    std::string_view name() const override { return "notification"; }

    std::expected<void, std::string> initialize(const AppHandle& app,
                                                const nlohmann::json& /*settings*/) override {
        // The notifier exists before the backend starts, because start is handed the notifier.
        // Registration with the app comes last.
        m_notifier = std::make_shared<Notifier>(app.runtime(), m_backend);
        if (auto started = m_backend->start(m_notifier); !started) {
            return started;
        }
        // A false return from manage means another notifier is already registered.
        if (!app.manage(m_notifier)) {
            return std::unexpected{std::string{"a notifier is already registered"}};
        }
        return {};
    }

    bool handle_command(std::string_view command, InvokeCall& call) override {
        using Handler =
            std::expected<nlohmann::json, std::string> (NotificationExtension::*)(const CommandArgs&);
        // Built once on first use. Several names share a handler: "show" is notify; the three
        // permission queries other than is_permission_granted all answer "granted"; and the three
        // channel commands are all refused.
        static const std::map<std::string_view, Handler> handlers{
            {"notify", &NotificationExtension::notify},
            {"show", &NotificationExtension::notify},
            {"batch", &NotificationExtension::batch},
            {"cancel", &NotificationExtension::cancel},
            {"get_pending", &NotificationExtension::get_pending},
            {"get_active", &NotificationExtension::get_active},
            {"remove_active", &NotificationExtension::remove_active},
            {"register_action_types", &NotificationExtension::register_action_types},
            {"register_listener", &NotificationExtension::register_listener},
            {"is_permission_granted", &NotificationExtension::permission_granted},
            {"request_permission", &NotificationExtension::permission_state},
            {"permission_state", &NotificationExtension::permission_state},
            {"check_permissions", &NotificationExtension::permission_state},
            {"create_channel", &NotificationExtension::channels},
            {"delete_channel", &NotificationExtension::channels},
            {"list_channels", &NotificationExtension::channels},
        };
        const auto handler = handlers.find(command);
        // Unknown commands, and every command before initialize has made a notifier, are reported
        // as not handled.
        if (handler == handlers.end() || !m_notifier) {
            return false;
        }
        // The handler's value or error becomes the answer, and the call is moved into answering.
        auto answer = (this->*handler->second)(CommandArgs{call});
        std::move(call).answer(std::move(answer));
        return true;
    }

private:
    // Checking `title` first gives the usual missing-argument error from CommandArgs. The whole
    // argument object is then read as one request, so `title`, `body`, `actionTypeId` and `id` sit
    // at its top level.
    std::expected<nlohmann::json, std::string> notify(const CommandArgs& args) {
        if (const auto title = args.required("title"); !title) {
            return std::unexpected{title.error()};
        }
        const auto request = read_request(*args.object());
        if (!request) {
            return std::unexpected{args.error(request.error().key, request.error().reason)};
        }
        const auto id = m_notifier->show(*request);
        if (!id) {
            return std::unexpected{id.error()};
        }
        return *id;
    }

    // Every request is read before any is shown, so a malformed entry shows none. Showing then
    // stops at the first failure; notifications already shown stay shown, and their ids are not
    // answered.
    std::expected<nlohmann::json, std::string> batch(const CommandArgs& args) {
        const auto requests = read_list<NotificationRequest>(args, "notifications", read_request);
        if (!requests) {
            return std::unexpected{requests.error()};
        }
        auto ids = nlohmann::json::array();
        for (const auto& request : *requests) {
            auto id = m_notifier->show(request);
            if (!id) {
                return std::unexpected{id.error()};
            }
            ids.push_back(*id);
        }
        return ids;
    }

    // Reads `notifications` as an array of ids, each checked by read_id.
    std::expected<std::vector<NotificationId>, std::string> ids(const CommandArgs& args) {
        return read_list<NotificationId>(args, "notifications",
                                         [](const nlohmann::json& id) { return read_id(id, "id"); });
    }

    // Nothing is ever scheduled, so there is nothing pending to cancel.
    std::expected<nlohmann::json, std::string> cancel(const CommandArgs& args) {
        // The ids are still checked, so malformed input answers an error rather than null.
        if (auto read = ids(args); !read) {
            return std::unexpected{read.error()};
        }
        return nullptr;
    }

    std::expected<nlohmann::json, std::string> get_pending(const CommandArgs& /*args*/) {
        // Always empty, in line with cancel: nothing is scheduled.
        return nlohmann::json::array();
    }

    std::expected<nlohmann::json, std::string> get_active(const CommandArgs& /*args*/) {
        auto active = nlohmann::json::array();
        for (const auto& notification : m_notifier->active()) {
            active.push_back(to_json(notification));
        }
        return active;
    }

    std::expected<nlohmann::json, std::string> remove_active(const CommandArgs& args) {
        const auto read = ids(args);
        if (!read) {
            return std::unexpected{read.error()};
        }
        m_notifier->remove_active(*read);
        return nullptr;
    }

    // Every type is read before any is registered, so one malformed type registers none. A type
    // that is not an object is reported under "id".
    std::expected<nlohmann::json, std::string> register_action_types(const CommandArgs& args) {
        struct ActionType {
            std::string id;
            std::vector<NotificationAction> actions;
        };
        const auto types =
            read_list<ActionType>(args, "types", [](const nlohmann::json& type) -> Read<ActionType> {
                if (!type.is_object()) {
                    return std::unexpected{ArgumentProblem{"id", "expected an {\"id\", \"actions\"} object"}};
                }
                auto id = string_member(type, "id");
                auto actions = read_actions(type);
                if (!id || !actions) {
                    return std::unexpected{!id ? id.error() : actions.error()};
                }
                return ActionType{std::move(*id), std::move(*actions)};
            });
        if (!types) {
            return std::unexpected{types.error()};
        }
        for (const auto& type : *types) {
            m_notifier->register_action_type(type.id, type.actions);
        }
        return nullptr;
    }

    std::expected<nlohmann::json, std::string> register_listener(const CommandArgs& args) {
        const auto event = args.string("event");
        if (!event) {
            return std::unexpected{event.error()};
        }
        // Any other event name is an error, not ignored.
        if (*event != "actionPerformed") {
            return std::unexpected{
                args.error("event", "unknown notification event \"" + *event +
                                        "\": only \"actionPerformed\" can be listened for")};
        }
        m_notifier->listen_for_actions();
        return nullptr;
    }

    // The desktop asks the user nothing before showing a notification.
    std::expected<nlohmann::json, std::string> permission_granted(const CommandArgs& /*args*/) {
        return true;
    }
    std::expected<nlohmann::json, std::string> permission_state(const CommandArgs& /*args*/) {
        return "granted";
    }

    // All three channel commands fail with this message without reading their arguments.
    std::expected<nlohmann::json, std::string> channels(const CommandArgs& /*args*/) {
        return std::unexpected{std::string{"notification channels are not supported on this platform"}};
    }

    std::shared_ptr<NotificationBackend> m_backend;
    std::shared_ptr<Notifier> m_notifier;
};

} // namespace

// The backend is shared with the extension, which passes it on to the notifier at initialize.
std::unique_ptr<Extension> make_notification_extension(std::shared_ptr<NotificationBackend> backend) {
    return std::make_unique<NotificationExtension>(std::move(backend));
}

} // namespace trellis
