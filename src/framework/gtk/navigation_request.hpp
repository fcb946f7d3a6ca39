#pragma once

#include <expected>
#include <string>

#include "framework/runtime/extension.hpp"

namespace trellis::gtk {

// The request the navigation hooks see for `uri` in the window `label`, read as the engine reads addresses.
// An error for an address that cannot be read: such a navigation must not happen at all.
[[nodiscard]] std::expected<NavigationRequest, std::string>
make_navigation_request(const std::string& label, const char* uri, bool user_gesture);

} // namespace trellis::gtk
