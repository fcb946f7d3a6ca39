#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "framework/runtime/extension.hpp"
#include "framework/runtime/invoke_call.hpp"

namespace trellis {

// Where a call comes from, as the engine reported it.
struct CallOrigin {
    bool local = false;
    std::string url; // the calling document's origin
};

// The permission authority's access query for a facility command ("plugin:<facility>|<command>").
using AccessCheck = std::function<bool(std::string_view command, std::string_view window_label,
                                       std::string_view webview_label, const CallOrigin& origin)>;

// Sends each call to the facility or the application handler that owns its name, after the checks that
// apply to it. UI thread only.
class CommandRouter {
public:
    // With `gate_application_commands`, application commands need the access query's consent as well.
    CommandRouter(AccessCheck access, InvokeHandler application_handler,
                  bool gate_application_commands = false);

    // Not owned; the extension must outlive the router. A second extension of the same name is ignored.
    void add_extension(Extension& extension);

    // Answers the call, or leaves it to whoever took it over (a task that moved it away answers it later).
    void route(InvokeCall& call, const CallOrigin& origin);

    // The refusal that a call of `command` from this caller gets whatever its arguments, or none when it may
    // go on to its handler: the bridge asks before it reads a body, so that a refused caller costs nothing.
    std::optional<std::string> refusal(std::string_view command, std::string_view window_label,
                                       std::string_view webview_label, const CallOrigin& origin) const;

private:
    void route_facility_command(InvokeCall& call);
    void route_application_command(InvokeCall& call);

    AccessCheck m_access;
    InvokeHandler m_application_handler;
    bool m_gate_application_commands;
    std::map<std::string, Extension*, std::less<>> m_extensions;
};

} // namespace trellis
