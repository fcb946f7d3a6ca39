/*
 * Turns an address the engine reports into the request the navigation hooks see, or passes the
 * parse error on so that the navigation is refused.
 */
#include "framework/gtk/navigation_request.hpp"

#include "framework/values/url_parts.hpp"

namespace trellis::gtk {

std::expected<NavigationRequest, std::string>
make_navigation_request(const std::string& label, const char* uri_text, bool user_gesture) {
    // A null address is parsed as empty text, so it ends in parse_url_parts' answer rather than in
    // a crash.
    auto parts = parse_url_parts(uri_text == nullptr ? "" : uri_text);
    if (!parts) {
        return std::unexpected{parts.error()};
    }
    // The webview takes the window's label, and an address without a host gets an empty host.
    return NavigationRequest{.window_label = label,
                             .webview_label = label,
                             .url = std::move(parts->serialized),
                             .scheme = std::move(parts->scheme),
                             .host = parts->host.value_or(""),
                             .user_gesture = user_gesture};
}

} // namespace trellis::gtk
