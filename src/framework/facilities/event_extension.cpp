/*
 * Handles the event facility. "listen" and "unlisten" record or drop a handler id for the calling
 * webview in the shared listeners. "emit" sends an event through the application handle, and
 * "emit_to" passes a target label to the EmitTo callback. Arguments are read from the call's JSON
 * object, and a missing or ill-typed argument rejects the call with "missing or invalid argument".
 * Unknown commands return false to the router.
 */
#include "framework/facilities/event_extension.hpp"

#include <cstdint>
#include <expected>
#include <optional>

namespace trellis {
namespace {

// Null when the arguments are not JSON, e.g. a byte body, or not an object, so such calls fail
// every required argument.
const nlohmann::json* member(const InvokeCall& call, std::string_view key) {
    const auto* args = std::get_if<nlohmann::json>(&call.args());
    if (args == nullptr || !args->is_object()) {
        return nullptr;
    }
    const auto found = args->find(key);
    return found == args->end() ? nullptr : &*found;
}

std::string missing(std::string_view key) {
    return "missing or invalid argument `" + std::string{key} + "`";
}

std::expected<std::string, std::string> text_argument(const InvokeCall& call, std::string_view key) {
    const auto* value = member(call, key);
    // An empty string counts as missing.
    if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
        return std::unexpected{missing(key)};
    }
    return value->get<std::string>();
}

// Unsigned and non-negative signed integers are accepted, so -1 and 3.0 are both refused.
std::expected<std::uint64_t, std::string> id_argument(const InvokeCall& call, std::string_view key) {
    const auto* value = member(call, key);
    if (value != nullptr && value->is_number_unsigned()) {
        return value->get<std::uint64_t>();
    }
    if (value != nullptr && value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    }
    return std::unexpected{missing(key)};
}

nlohmann::json payload_argument(const InvokeCall& call) {
    const auto* value = member(call, "payload");
    // An absent payload becomes JSON null.
    return value == nullptr ? nlohmann::json{} : *value;
}

// The target is either an object with a string "label", like {"label":"main"}, or a plain string
// like "main". An object without a string label is refused.
std::expected<std::string, std::string> target_argument(const InvokeCall& call) {
    const auto* value = member(call, "target");
    if (value != nullptr && value->is_object()) {
        const auto label = value->find("label");
        if (label != value->end() && label->is_string()) {
            return label->get<std::string>();
        }
    }
    if (value != nullptr && value->is_string()) {
        return value->get<std::string>();
    }
    return std::unexpected{missing("target")};
}

// Returns true after rejecting, so callers chained with || stop at the first error and reject at
// most once.
template <class T>
bool reject_on_error(InvokeCall& call, const std::expected<T, std::string>& value) {
    if (!value) {
        std::move(call).reject(value.error());
        return true;
    }
    return false;
}

} // namespace

EventExtension::EventExtension(EventListeners& listeners, EmitTo emit_to)
    : m_listeners{listeners}, m_emit_to{std::move(emit_to)} {}

bool EventExtension::handle_command(std::string_view command, InvokeCall& call) {
    if (command == "listen" || command == "unlisten") {
        const auto event = text_argument(call, "event");
        // "listen" reads the id from "handler" and "unlisten" from "eventId". The event is checked
        // first, so its error is the one reported.
        const auto id = id_argument(call, command == "listen" ? "handler" : "eventId");
        if (reject_on_error(call, event) || reject_on_error(call, id)) {
            return true;
        }
        if (command == "listen") {
            // Listeners are keyed by the calling webview's label, and "listen" answers with the id
            // it recorded.
            m_listeners.listen(call.webview_label(), *event, *id);
            std::move(call).resolve(*id);
        } else {
            m_listeners.unlisten(call.webview_label(), *event, *id);
            std::move(call).resolve(nullptr);
        }
        return true;
    }
    if (command == "emit") {
        const auto event = text_argument(call, "event");
        if (!reject_on_error(call, event)) {
            // The payload goes to the application handle's emit, and the call is resolved with
            // null right after.
            call.app().emit(*event, payload_argument(call));
            std::move(call).resolve(nullptr);
        }
        return true;
    }
    if (command == "emit_to") {
        // The target is checked before the event, so a call missing both reports the target.
        const auto target = target_argument(call);
        const auto event = text_argument(call, "event");
        if (!reject_on_error(call, target) && !reject_on_error(call, event)) {
            m_emit_to(*target, *event, payload_argument(call));
            std::move(call).resolve(nullptr);
        }
        return true;
    }
    // false lets the router report the command as not found.
    return false;
}

} // namespace trellis
