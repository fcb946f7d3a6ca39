#pragma once

#include <memory>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "framework/bridge/command_router.hpp"
#include "framework/gtk/app_window.hpp"

namespace trellis::gtk {

// What the bridge needs of the application. Main thread only.
class BridgeHost {
public:
    virtual ~BridgeHost() = default;
    virtual std::shared_ptr<AppWindow> window_of(WebKitWebView* view) const = 0;
    virtual const std::string& local_origin() const = 0;
    virtual AppHandle app_handle() = 0;
    // The refusal a call of `command` from this caller gets whatever its arguments (see CommandRouter).
    virtual std::optional<std::string> refusal(std::string_view command, std::string_view window_label,
                                               const CallOrigin& origin) const = 0;
    virtual void route(InvokeCall& call, const CallOrigin& origin) = 0;
    // A local page cancelled a click on a link the navigation hooks must see (see the core page script).
    virtual void follow_link(AppWindow& window, const std::string& url) = 0;
};

// Registers the bridge scheme on `context`: secure (so https pages may call it) and CORS-enabled. `host` must
// outlive the context's use of the scheme.
void register_bridge_scheme(WebKitWebContext* context, BridgeHost& host);

} // namespace trellis::gtk
