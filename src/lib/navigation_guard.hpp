#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "framework/facilities/url_opener.hpp"
#include "framework/runtime/extension.hpp"

namespace varnu {

// The production front end's host; must be the host of the configured production front-end URL.
inline constexpr std::string_view production_frontend_host = "app.varnu.example";

// The hosts whose web addresses stay in the shell, for the navigation guard and for the pages' own link
// clicks alike: the front end's and the local machine's.
inline constexpr std::array<std::string_view, 3> hosts_that_stay{production_frontend_host, "localhost",
                                                                 "127.0.0.1"};

// Decides whether a navigation stays in the shell. Web addresses off the front end's host and the local
// machine are opened with `opener` instead when the user asked for the navigation, and the navigation is
// cancelled. `opener` is null when the application has none registered.
bool guard_navigation(const trellis::NavigationRequest& request, const trellis::UrlOpener* opener);

// The shell's own extension "external-link-guard": the navigation hook and nothing else. It opens addresses
// with the application's URL opener.
std::unique_ptr<trellis::Extension> make_external_link_guard();

} // namespace varnu
