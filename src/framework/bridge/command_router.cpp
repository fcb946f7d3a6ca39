/*
 * Decides whether each invoke call may run and sends it to its owner. refusal decides access.
 * Names starting with "plugin:" go to the extension registered for their facility, and all other
 * names go to the application handler. Exceptions thrown by handlers become rejections, so none
 * escapes route. When a handler declines a call, it gets "not found", but only while it is still
 * pending, because a handler may already have answered it or moved it away.
 */
#include "framework/bridge/command_router.hpp"

#include <exception>

namespace trellis {
namespace {

// Marks facility commands, e.g. "plugin:fs|read" names facility "fs" and command "read".
constexpr std::string_view facility_prefix = "plugin:";

// Rejecting only while pending avoids a second answer to a call that a handler already answered or
// took over.
void reject_if_pending(InvokeCall& call, std::string text) {
    if (call.pending()) {
        std::move(call).reject(std::move(text));
    }
}

std::string not_allowed(std::string_view command) {
    return "Command " + std::string{command} + " not allowed by ACL";
}
std::string not_found(std::string_view command) {
    return "Command " + std::string{command} + " not found";
}

} // namespace

CommandRouter::CommandRouter(AccessCheck access, InvokeHandler application_handler,
                             bool gate_application_commands)
    : m_access{std::move(access)}, m_application_handler{std::move(application_handler)},
      m_gate_application_commands{gate_application_commands} {}

void CommandRouter::add_extension(Extension& extension) {
    // try_emplace keeps the first extension registered under a name and ignores later ones.
    m_extensions.try_emplace(std::string{extension.name()}, &extension);
}

void CommandRouter::route(InvokeCall& call, const CallOrigin& origin) {
    // Handlers run inside a GLib callback: nothing may leave here by exception.
    try {
        // route makes the access check itself too, so a call is never handled without it.
        if (auto text = refusal(call.command(), call.window_label(), call.webview_label(), origin)) {
            std::move(call).reject(std::move(*text));
        } else if (call.command().starts_with(facility_prefix)) {
            route_facility_command(call);
        } else {
            route_application_command(call);
        }
    } catch (const std::exception& error) {
        // The exception's message becomes the rejection text.
        reject_if_pending(call, error.what());
    } catch (...) {
        // Exceptions not derived from std::exception get a generic text.
        reject_if_pending(call, "Command " + call.command() + " failed");
    }
}

std::optional<std::string> CommandRouter::refusal(std::string_view command, std::string_view window_label,
                                                  std::string_view webview_label,
                                                  const CallOrigin& origin) const {
    const bool facility = command.starts_with(facility_prefix);
    // Application commands reach the journal and the capture devices: local pages only.
    const bool granted = (!facility && !m_gate_application_commands) ||
                         (m_access && m_access(command, window_label, webview_label, origin));
    if (!granted || (!facility && !origin.local)) {
        return not_allowed(command);
    }
    return std::nullopt;
}

void CommandRouter::route_facility_command(InvokeCall& call) {
    const std::string_view key = call.command();
    // "plugin:fs|read" gives rest "fs|read", facility "fs" and command "read". "plugin:app" has no
    // '|', so its command is empty.
    auto rest = key.substr(facility_prefix.size());
    const auto separator = rest.find('|');
    const auto facility = rest.substr(0, separator);
    const auto command =
        separator == std::string_view::npos ? std::string_view{} : rest.substr(separator + 1);
    // Lookup by string_view works because the map's comparator is std::less<>.
    const auto extension = m_extensions.find(facility);
    if (extension == m_extensions.end()) {
        // Granted but never registered (the tray, for one): say so rather than pretend it worked.
        std::move(call).reject("Command " + std::string{key} + " is not available: the " +
                               std::string{facility} + " facility is not registered");
        return;
    }
    // false means the extension does not know the command, and the full key is reported as not
    // found.
    if (!extension->second->handle_command(command, call)) {
        reject_if_pending(call, not_found(key));
    }
}

void CommandRouter::route_application_command(InvokeCall& call) {
    // A missing handler, or one that declines the call, both lead to "not found".
    if (!m_application_handler || !m_application_handler(call)) {
        reject_if_pending(call, not_found(call.command()));
    }
}

} // namespace trellis
