#pragma once

#include <expected>
#include <string>
#include <variant>

#include "framework/values/url.hpp"

namespace trellis {

// An absolute http or https URL, opened unchanged.
struct WebAddress {
    Url url;
    friend bool operator==(const WebAddress&, const WebAddress&) = default;
};

// A path of the front end, optionally with a query; kept as text and resolved against the front-end URL
// when the window opens.
struct FrontendPath {
    std::string path;
    friend bool operator==(const FrontendPath&, const FrontendPath&) = default;
};

// An absolute URL with any scheme other than http and https.
struct CustomSchemeAddress {
    Url url;
    friend bool operator==(const CustomSchemeAddress&, const CustomSchemeAddress&) = default;
};

// The page a window opens.
using PageLocation = std::variant<WebAddress, FrontendPath, CustomSchemeAddress>;

// The URL a window with `location` loads. A front-end path is a relative reference against `frontend`;
// "index.html" alone stands for `frontend` itself.
[[nodiscard]] std::expected<Url, std::string> resolve_page(const PageLocation& location, const Url& frontend);

} // namespace trellis
