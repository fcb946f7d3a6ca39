/*
 * Builds one menu node from the JSON options a page gives, and builds the fixed default menu bar
 * tree. menu_node_from_options reads its members in a set order: id, item, text, enabled, checked,
 * accelerator, then icon. It stops at the first bad member and returns an error naming that
 * member. A member that is absent or null counts as not given and keeps the node's default. The
 * icon is resolved through the caller's lookup, so this code never reads the resource table
 * itself. make_default_menu returns the bar followed by every node under it, in depth-first order.
 */
#include "framework/facilities/menu_node_options.hpp"

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/runtime/ignore_failure.hpp"

namespace trellis {
namespace {

// Gives every option error the "`member`: reason" shape, so option_error("text", "expected a
// string") yields "`text`: expected a string".
std::unexpected<std::string> option_error(std::string_view member, std::string_view reason) {
    // Appended, not "literal" + std::string, which trips a false -Wrestrict of GCC 12 at -O3.
    return std::unexpected{std::string{"`"}.append(member).append("`: ").append(reason)};
}

} // namespace

std::expected<std::shared_ptr<MenuNode>, std::string>
menu_node_from_options(MenuKind kind, const nlohmann::json& options, const IconLookup& find_icon) {
    // A null member counts as absent, so {"text": null} leaves the text at its default. The
    // pointer returned refers into `options` and is valid only while `options` lives.
    const auto member = [&](std::string_view name) -> const nlohmann::json* {
        const auto found = options.find(name);
        return found == options.end() || found->is_null() ? nullptr : &*found;
    };
    // An empty id is refused when given, so an empty id here always means that none was given. The
    // length limit counts bytes, not characters.
    std::string id;
    if (const auto* value = member("id")) {
        if (!value->is_string() || value->get_ref<const std::string&>().empty() ||
            value->get_ref<const std::string&>().size() > MenuLimits::max_text_bytes) {
            return option_error("id", "expected a non-empty string of at most " +
                                          std::to_string(MenuLimits::max_text_bytes) + " bytes");
        }
        id = value->get<std::string>();
    }
    auto node = std::make_shared<MenuNode>(kind, std::move(id));
    // `item` is required for a Predefined node: a missing, null or non-string value and an unknown
    // name all give the same error. Nodes of other kinds ignore `item`.
    if (kind == MenuKind::predefined) {
        const auto* value = member("item");
        const auto predefined = value != nullptr && value->is_string()
                                    ? parse_predefined_item(value->get<std::string>())
                                    : std::nullopt;
        if (!predefined) {
            return option_error("item", "expected one of Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, "
                                        "Minimize, Maximize, Fullscreen, CloseWindow, Quit");
        }
        node->set_predefined(*predefined);
    }
    if (const auto* value = member("text")) {
        if (!value->is_string()) {
            return option_error("text", "expected a string");
        }
        // The node's own rules may refuse the text, and their message is passed on under the
        // `text` member name.
        if (auto done = node->set_text(value->get<std::string>()); !done) {
            return option_error("text", done.error());
        }
    }
    if (const auto* value = member("enabled")) {
        if (!value->is_boolean()) {
            return option_error("enabled", "expected a boolean");
        }
        node->set_enabled(value->get<bool>());
    }
    if (const auto* value = member("checked")) {
        // `checked` on any kind other than CheckMenuItem is an error even when it is a boolean; it
        // is not silently ignored.
        if (kind != MenuKind::check_item || !value->is_boolean()) {
            return option_error("checked", "expected a boolean, for a CheckMenuItem only");
        }
        node->set_checked(value->get<bool>());
    }
    if (const auto* value = member("accelerator")) {
        if (!value->is_string()) {
            return option_error("accelerator", "expected a string");
        }
        if (auto done = node->set_accelerator(value->get<std::string>()); !done) {
            return option_error("accelerator", done.error());
        }
    }
    if (const auto* value = member("icon")) {
        // The range is checked as int64 before the conversion to ResourceId, so that conversion
        // only sees values that fit. Zero, the value of an unset rid, is refused.
        constexpr auto max_id = static_cast<std::int64_t>(std::numeric_limits<ResourceId>::max());
        if (kind != MenuKind::icon_item || !value->is_number_integer() || value->get<std::int64_t>() < 1 ||
            value->get<std::int64_t>() > max_id) {
            return option_error("icon", "expected an image rid, for an IconMenuItem only");
        }
        // A lookup failure keeps the lookup's own message under the `icon` member name.
        auto image = find_icon(value->get<ResourceId>());
        if (!image) {
            return option_error("icon", image.error());
        }
        node->set_icon(std::move(*image));
    }
    return node;
}

// With this layout the result holds 21 nodes: the bar, 4 submenus and 3 + 8 + 1 + 4 items. Each
// submenu comes right before its items, for example bar, File, CloseWindow, Separator, Quit, Edit,
// and so on.
std::vector<std::shared_ptr<MenuNode>> make_default_menu() {
    using enum PredefinedItem;
    const std::vector<std::pair<std::string_view, std::vector<PredefinedItem>>> layout{
        {"File", {close_window, separator, quit}},
        {"Edit", {undo, redo, separator, cut, copy, paste, separator, select_all}},
        {"View", {fullscreen}},
        {"Window", {minimize, maximize, separator, close_window}},
    };
    // Every node is made with an empty id, so the ids are left to whoever registers the nodes.
    auto bar = std::make_shared<MenuNode>(MenuKind::menu, std::string{});
    std::vector<std::shared_ptr<MenuNode>> nodes{bar};
    for (const auto& [title, entries] : layout) {
        auto submenu = std::make_shared<MenuNode>(MenuKind::submenu, std::string{});
        // The layout is constant and within the menu limits, so neither this nor the insertions below fail.
        ignore_failure(submenu->set_text(std::string{title}));
        // Inserting at children().size() appends, so the submenus and items keep the order of the
        // layout table.
        ignore_failure(bar->insert(bar->children().size(), submenu));
        nodes.push_back(submenu);
        for (const auto entry : entries) {
            auto item = std::make_shared<MenuNode>(MenuKind::predefined, std::string{});
            item->set_predefined(entry);
            ignore_failure(submenu->insert(submenu->children().size(), item));
            nodes.push_back(item);
        }
    }
    return nodes;
}

} // namespace trellis
