#pragma once

#include <string_view>

#include "framework/facilities/url_opener.hpp"

namespace varnu {

// Opens the product site's page for one of the three help menu items with `opener` (null when the
// application has none registered); any other id does nothing.
void handle_menu_event(std::string_view item_id, const trellis::UrlOpener* opener);

} // namespace varnu
