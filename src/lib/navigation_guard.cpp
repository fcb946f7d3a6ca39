#include "lib/navigation_guard.hpp"

#include <algorithm>
#include <array>

#include "framework/runtime/error_line.hpp"

namespace varnu {

namespace {

constexpr std::array<std::string_view, 3> hosts_that_stay{production_frontend_host, "localhost", "127.0.0.1"};

class ExternalLinkGuard final : public trellis::Extension {
public:
    std::string_view name() const override { return "external-link-guard"; }

    std::expected<void, std::string> initialize(const trellis::AppHandle& app,
                                                const nlohmann::json&) override {
        m_open_url = url_opener_of(app);
        return {};
    }

    bool on_navigation(const trellis::NavigationRequest& request) override {
        return guard_navigation(request, m_open_url);
    }

private:
    OpenUrl m_open_url = [](std::string_view) -> std::expected<void, std::string> {
        return std::unexpected{std::string{"the application is not running"}};
    };
};

} // namespace

bool guard_navigation(const trellis::NavigationRequest& request, const OpenUrl& open_url) {
    if (request.scheme != "http" && request.scheme != "https") {
        return true;
    }
    if (std::ranges::find(hosts_that_stay, request.host) != hosts_that_stay.end()) {
        return true;
    }
    // Frames and scripts navigate on their own (an iframe's address, a timer setting location.href); only
    // what the user asked for reaches the browser.
    if (!request.user_gesture) {
        trellis::write_error_line("[external-link] could not open " + request.url +
                                  ": the navigation was not made by the user");
        return false;
    }
    if (const auto opened = open_url(request.url); !opened) {
        trellis::write_error_line("[external-link] could not open " + request.url + ": " + opened.error());
    }
    return false;
}

std::unique_ptr<trellis::Extension> make_external_link_guard() {
    return std::make_unique<ExternalLinkGuard>();
}

} // namespace varnu
