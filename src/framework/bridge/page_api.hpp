#pragma once

#include <array>
#include <string_view>

namespace trellis {

// The scripts that give pages the page API, in injection order: the core script, which creates
// window.__TRELLIS__, then the members deepLink, notification, process, shell, updater and windowState.
// The texts live in read-only data.
std::array<std::string_view, 7> page_api_scripts();

} // namespace trellis
