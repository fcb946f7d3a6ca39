#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/facilities/menu_extension.hpp"
#include "framework/facilities/menu_model.hpp"
#include "framework/facilities/resource_table.hpp"
#include "framework/runtime/invoke_call.hpp"

namespace trellis {

// What a menu command needs of the node it acts on; `name` is how a refusal calls it ("a Menu").
struct MenuNodeKinds {
    bool (*accepts)(const MenuNode&);
    std::string_view name;
};

// The largest rid a page may name.
inline constexpr std::int64_t max_resource_id = std::numeric_limits<ResourceId>::max();

namespace menu_node_kinds {
inline constexpr MenuNodeKinds any{[](const MenuNode&) { return true; }, "any node"};
inline constexpr MenuNodeKinds container{[](const MenuNode& node) { return node.is_container(); },
                                         "a Menu or Submenu"};
inline constexpr MenuNodeKinds menu_bar{[](const MenuNode& node) { return node.kind() == MenuKind::menu; },
                                        "a Menu"};
inline constexpr MenuNodeKinds check_item{
    [](const MenuNode& node) { return node.kind() == MenuKind::check_item; }, "a CheckMenuItem"};
inline constexpr MenuNodeKinds icon_item{
    [](const MenuNode& node) { return node.kind() == MenuKind::icon_item; }, "an IconMenuItem"};
inline constexpr MenuNodeKinds with_text{[](const MenuNode& node) { return node.has_text(); },
                                         "an item with text"};
} // namespace menu_node_kinds

// "resource 5 is a MenuItem, not a Menu".
std::string menu_kind_error(const MenuNode& node, std::string_view expected);

// The node as pages name it: [rid, kind].
nlohmann::json menu_reference(const MenuNode& node);

// The node `rid` of the calling page, which must be of `kinds`; when the call names a `kind` too, it must be
// the node's.
[[nodiscard]] std::expected<std::shared_ptr<MenuNode>, std::string>
named_menu_node(const ResourceTable& resources, const InvokeCall& call,
                const MenuNodeKinds& kinds = menu_node_kinds::any);

// An item of the calling page named as [rid, kind] or by its rid alone; errors name the argument `key`.
[[nodiscard]] std::expected<std::shared_ptr<MenuNode>, std::string>
named_menu_item(const ResourceTable& resources, const InvokeCall& call, std::string_view key,
                const nlohmann::json& value);

// A list of such items; a lone [rid, kind] pair reads as one item.
[[nodiscard]] std::expected<std::vector<std::shared_ptr<MenuNode>>, std::string>
named_menu_items(const ResourceTable& resources, const InvokeCall& call, std::string_view key,
                 const nlohmann::json& value);

// The window the argument `window` names, by default the calling one; it must exist.
[[nodiscard]] std::expected<std::string, std::string> named_window(const InvokeCall& call);

// Where the argument `at` opens a popup; absent (at the pointer) when `at` is absent or null.
[[nodiscard]] std::expected<std::optional<PopupPosition>, std::string> popup_position(const InvokeCall& call);

} // namespace trellis
