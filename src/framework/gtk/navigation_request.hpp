#pragma once

#include <string>

#include "framework/extension.hpp"

namespace trellis::gtk {

// The request the navigation hooks see for `uri` in the window `label`: the URL as GLib's parser serialises
// it, its scheme and its host in lower case (empty when the URI does not parse).
NavigationRequest make_navigation_request(const std::string& label, const char* uri);

} // namespace trellis::gtk
