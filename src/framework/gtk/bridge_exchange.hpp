#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "framework/bridge/bridge_protocol.hpp"
#include "framework/glib/gobject_ptr.hpp"
#include "framework/gtk/app_window.hpp"
#include "framework/runtime/invoke_call.hpp"

namespace trellis::gtk {

// One bridge request waiting for its answer. Main thread only, from birth to release.
class BridgeExchange {
public:
    BridgeExchange(WebKitURISchemeRequest* request, std::weak_ptr<AppWindow> window,
                   std::optional<std::string> allow_origin);

    // The window of the page that asked; null once the window is gone or has left that page: nothing of the
    // call is wanted then.
    std::shared_ptr<AppWindow> current_window() const;

    // Answers the request, unless its window is no longer current: then the answer has nobody to go to and
    // is dropped.
    void finish(int status, bridge::EncodedAnswer body);

private:
    glib::GObjectPtr<WebKitURISchemeRequest> m_request;
    std::weak_ptr<AppWindow> m_window;
    std::uint64_t m_page_generation = 0;
    std::optional<std::string> m_allow_origin;
};

// Answers a request at once (refusals and preflights), on the main thread.
void finish_request(WebKitURISchemeRequest* request, int status, bridge::EncodedAnswer body,
                    const std::optional<std::string>& allow_origin);

// Carries a call's answer to its exchange from any thread. Destroyed unanswered, it rejects the call, so no
// page promise waits for ever.
class BridgeResponder final : public Responder {
public:
    BridgeResponder(std::shared_ptr<BridgeExchange> exchange, std::string command);
    ~BridgeResponder() override;

    BridgeResponder(const BridgeResponder&) = delete;
    BridgeResponder& operator=(const BridgeResponder&) = delete;

    void resolve(nlohmann::json value) override;
    void resolve(JsonText value) override;
    void resolve(Bytes value) override;
    void reject(std::string error) override;

private:
    void send(bridge::EncodedAnswer body);

    std::shared_ptr<BridgeExchange> m_exchange;
    std::string m_command;
};

} // namespace trellis::gtk
