/*
 * Maps each of the three help menu item ids to a web page and opens that page through the
 * application's URL opener. A failure to open costs one error line instead of an exception.
 */
#include "lib/help_links.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "framework/runtime/error_line.hpp"

namespace varnu {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> help_pages{{
    {"help_guides", "https://varnu.example/docs"},
    {"help_downloads", "https://varnu.example/download"},
    {"help_cheatsheet", "https://varnu.example/cheat-sheet.html"},
}};

} // namespace

void handle_menu_event(std::string_view item_id, const trellis::UrlOpener* opener) {
    const auto page =
        std::ranges::find(help_pages, item_id, &std::pair<std::string_view, std::string_view>::first);
    // Menu items outside the table fall through without a sound, so one handler can take every
    // menu event.
    if (page == help_pages.end()) {
        return;
    }
    if (const auto opened = trellis::open_with(opener, page->second); !opened) {
        trellis::write_error_line("[menu] could not open " + std::string{page->second} + ": " +
                                  opened.error());
    }
}

} // namespace varnu
