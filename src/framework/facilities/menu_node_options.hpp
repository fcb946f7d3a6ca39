#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/facilities/image.hpp"
#include "framework/facilities/menu_model.hpp"

namespace trellis {

// Finds the image a page names as an icon.
using IconLookup = std::function<std::expected<std::shared_ptr<const Image>, std::string>(ResourceId)>;

// A new node of `kind` made from the `options` a page gives to "new" (an object): `id`, `text`, `enabled`,
// `checked`, `accelerator`, `icon` and `item`. Its `items` are left to the caller. An error reads
// "`member`: reason".
[[nodiscard]] std::expected<std::shared_ptr<MenuNode>, std::string>
menu_node_from_options(MenuKind kind, const nlohmann::json& options, const IconLookup& find_icon);

// A menu bar with File, Edit, View and Window submenus of predefined items: the bar first, then every node
// below it.
std::vector<std::shared_ptr<MenuNode>> make_default_menu();

} // namespace trellis
