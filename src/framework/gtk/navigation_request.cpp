#include "framework/gtk/navigation_request.hpp"

#include <cctype>

#include "framework/gtk/gobject_ptr.hpp"

namespace trellis::gtk {

NavigationRequest make_navigation_request(const std::string& label, const char* uri_text) {
    NavigationRequest request{label, label, uri_text == nullptr ? "" : uri_text, "", ""};
    constexpr auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);
    GUriPtr uri{g_uri_parse(request.url.c_str(), flags, nullptr)};
    if (!uri) {
        return request;
    }
    GCharPtr serialised{g_uri_to_string(uri.get())};
    request.url = serialised.get();
    request.scheme = g_uri_get_scheme(uri.get());
    if (const char* host = g_uri_get_host(uri.get())) {
        request.host = host;
        for (auto& character : request.host) {
            character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        }
    }
    return request;
}

} // namespace trellis::gtk
