/*
 * Maps a page location to the URL a window loads: a front-end path resolves against the front-end
 * URL, and an absolute address passes through unchanged.
 */
#include "framework/values/page_location.hpp"

namespace trellis {

std::expected<Url, std::string> resolve_page(const PageLocation& location, const Url& frontend) {
    if (const auto* path = std::get_if<FrontendPath>(&location)) {
        // "index.html" returns the front-end URL itself, without resolving.
        if (path->path == "index.html") {
            return frontend;
        }
        return frontend.resolve(path->path);
    }
    if (const auto* web = std::get_if<WebAddress>(&location)) {
        return web->url;
    }
    return std::get<CustomSchemeAddress>(location).url;
}

} // namespace trellis
