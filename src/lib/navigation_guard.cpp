#include "lib/navigation_guard.hpp"

#include <algorithm>

#include "framework/runtime/error_line.hpp"

namespace varnu {

namespace {

class ExternalLinkGuard final : public trellis::Extension {
public:
    std::string_view name() const override { return "external-link-guard"; }

    std::expected<void, std::string> initialize(const trellis::AppHandle& app,
                                                const nlohmann::json&) override {
        m_app = app.weak(); // the application owns this extension: a strong handle would keep it alive
        return {};
    }

    bool on_navigation(const trellis::NavigationRequest& request) override {
        // Looked up per navigation: whatever the application has registered by then opens the address.
        const auto app = m_app.lock();
        const auto opener = app ? app->try_state<trellis::UrlOpener>() : nullptr;
        return guard_navigation(request, opener.get());
    }

private:
    trellis::WeakAppHandle m_app;
};

} // namespace

bool guard_navigation(const trellis::NavigationRequest& request, const trellis::UrlOpener* opener) {
    if (request.scheme != "http" && request.scheme != "https") {
        return true;
    }
    if (std::ranges::find(hosts_that_stay, request.host) != hosts_that_stay.end()) {
        return true;
    }
    // Frames and scripts navigate on their own (an iframe's address, a timer setting location.href); only
    // what the user asked for reaches the browser.
    if (!request.user_gesture) {
        trellis::write_error_line("[external-link] refused " + request.url +
                                  ": the page opened it without a user gesture");
        return false;
    }
    if (const auto opened = trellis::open_with(opener, request.url); !opened) {
        trellis::write_error_line("[external-link] could not open " + request.url + ": " + opened.error());
    }
    return false;
}

std::unique_ptr<trellis::Extension> make_external_link_guard() {
    return std::make_unique<ExternalLinkGuard>();
}

} // namespace varnu
