/*
 * Adapts the application handle into an OpenUrl that looks up the registered URL opener at each
 * call. When none is registered, it answers an error.
 */
#include "lib/url_opener.hpp"

#include "framework/facilities/url_opener.hpp"

namespace varnu {

OpenUrl url_opener_of(const trellis::AppHandle& app) {
    return [app](std::string_view url) -> std::expected<void, std::string> {
        const auto opener = app.try_state<trellis::UrlOpener>();
        if (!opener) {
            return std::unexpected{std::string{"the URL opener is not registered"}};
        }
        return opener->open(url);
    };
}

} // namespace varnu
