#pragma once

#include <string_view>

#include "lib/url_opener.hpp"

namespace varnu {

// Opens the product site's page for one of the three help menu items; any other id does nothing.
void handle_menu_event(std::string_view item_id, const OpenUrl& open_url);

} // namespace varnu
