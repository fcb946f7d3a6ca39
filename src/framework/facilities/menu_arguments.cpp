/*
 * Reads the menu arguments of a page's invoke call and turns them into menu nodes, a window label
 * or a popup position, each as a value or as an error message that names the offending argument.
 * Nodes are looked up in the ResourceTable under the calling webview's label, so a page reaches
 * only its own resources, and a rid counts only in 1..max_resource_id. named_menu_node reads the
 * call's own "rid" and "kind" arguments, while named_menu_item and named_menu_items read a JSON
 * value the caller picks out, either a bare rid or a [rid, kind] pair.
 */
#include "framework/facilities/menu_arguments.hpp"

#include <cstdint>

#include "framework/runtime/command_args.hpp"

namespace trellis {

// Example: a MenuItem with rid 5 checked against "a Menu" gives "resource 5 is a MenuItem, not a
// Menu".
std::string menu_kind_error(const MenuNode& node, std::string_view expected) {
    return "resource " + std::to_string(node.resource_id()) + " is a " +
           std::string{menu_kind_name(node.kind())} + ", not " + std::string{expected};
}

// The same [rid, kind] shape that named_menu_item accepts back.
nlohmann::json menu_reference(const MenuNode& node) {
    return nlohmann::json::array({node.resource_id(), menu_kind_name(node.kind())});
}

std::expected<std::shared_ptr<MenuNode>, std::string>
named_menu_node(const ResourceTable& resources, const InvokeCall& call, const MenuNodeKinds& kinds) {
    const CommandArgs args{call};
    // CommandArgs checks the range 1..max_resource_id here, so the cast to ResourceId below cannot
    // narrow.
    const auto rid = args.integer("rid", 1, max_resource_id);
    if (!rid) {
        return std::unexpected{rid.error()};
    }
    auto found = resources.get<MenuNode>(call.webview_label(), static_cast<ResourceId>(*rid));
    // The lookup fails both for an unknown rid and for a rid holding another resource type, hence
    // the hint in the message.
    if (!found) {
        return std::unexpected{args.error("rid", found.error() + " (or is not a menu resource)")};
    }
    const auto kind = args.optional_string("kind");
    if (!kind) {
        return std::unexpected{kind.error()};
    }
    // A given kind must equal the node's actual kind name, so a page sending "Submenu" for a Menu
    // is refused; the command's own filter is still applied after this.
    if (*kind && **kind != menu_kind_name((*found)->kind())) {
        return std::unexpected{args.error("kind", menu_kind_error(**found, **kind))};
    }
    // The error blames "rid" and uses the filter's name, e.g. "resource 3 is a MenuItem, not a
    // Menu or Submenu".
    if (!kinds.accepts(**found)) {
        return std::unexpected{args.error("rid", menu_kind_error(**found, kinds.name))};
    }
    return *found;
}

std::expected<std::shared_ptr<MenuNode>, std::string> named_menu_item(const ResourceTable& resources,
                                                                      const InvokeCall& call,
                                                                      std::string_view key,
                                                                      const nlohmann::json& value) {
    const CommandArgs args{call};
    // A bare value is the rid itself; the array form moves the rid to element 0 and the kind to
    // element 1.
    const nlohmann::json* rid = &value;
    const nlohmann::json* kind = nullptr;
    if (value.is_array()) {
        // Only exactly two elements with a string second count as a pair: [5] and [5, 3] are
        // refused.
        if (value.size() != 2 || !value[1].is_string()) {
            return std::unexpected{args.error(key, "expected an item as [rid, kind] or a rid")};
        }
        rid = &value[0];
        kind = &value[1];
    }
    // The bounds are checked on the int64 value before get<ResourceId> below, so that conversion
    // stays in range.
    if (!rid->is_number_integer() || rid->get<std::int64_t>() < 1 ||
        rid->get<std::int64_t>() > max_resource_id) {
        return std::unexpected{args.error(key, "expected an item as [rid, kind] or a rid")};
    }
    auto found = resources.get<MenuNode>(call.webview_label(), rid->get<ResourceId>());
    if (!found) {
        return std::unexpected{args.error(key, found.error() + " (or is not a menu resource)")};
    }
    // Only the optional kind is checked here; there is no MenuNodeKinds filter as in
    // named_menu_node.
    if (kind != nullptr && kind->get<std::string>() != menu_kind_name((*found)->kind())) {
        return std::unexpected{args.error(key, menu_kind_error(**found, kind->get<std::string>()))};
    }
    return *found;
}

std::expected<std::vector<std::shared_ptr<MenuNode>>, std::string>
named_menu_items(const ResourceTable& resources, const InvokeCall& call, std::string_view key,
                 const nlohmann::json& value) {
    if (!value.is_array()) {
        return std::unexpected{CommandArgs{call}.error(key, "expected an array of items")};
    }
    // A two-element array with a string second is read as one [rid, kind] item rather than a list:
    // [3, "Submenu"] yields one node, while [3, 4] goes on to the loop as two bare rids.
    if (value.size() == 2 && value[1].is_string()) {
        auto one = named_menu_item(resources, call, key, value);
        if (!one) {
            return std::unexpected{one.error()};
        }
        return std::vector{*one};
    }
    std::vector<std::shared_ptr<MenuNode>> nodes;
    // The first bad element ends the call with its error and discards the nodes already found; an
    // empty array yields an empty list.
    for (const auto& element : value) {
        auto found = named_menu_item(resources, call, key, element);
        if (!found) {
            return std::unexpected{found.error()};
        }
        nodes.push_back(*found);
    }
    return nodes;
}

std::expected<std::string, std::string> named_window(const InvokeCall& call) {
    const CommandArgs args{call};
    auto label = args.optional_string("window");
    if (!label) {
        return std::unexpected{label.error()};
    }
    // Without a "window" argument the calling window is used.
    std::string chosen = label->value_or(call.window_label());
    // The chosen label must name an existing window of the app, so a typo is refused here rather
    // than by the presenter.
    if (!call.app().window(chosen)) {
        return std::unexpected{args.error("window", "unknown window \"" + chosen + "\"")};
    }
    return chosen;
}

std::expected<std::optional<PopupPosition>, std::string> popup_position(const InvokeCall& call) {
    const CommandArgs args{call};
    // Without an "at" argument there is no position, and the presenter opens the popup at the
    // pointer.
    const auto* given = args.find("at");
    if (given == nullptr) {
        return std::nullopt;
    }
    // A missing key, a non-number, or a value outside -100000..100000 all yield nullopt, which
    // leads to the single error below.
    const auto coordinate = [&](std::string_view key) -> std::optional<double> {
        const auto found = given->find(key);
        if (found == given->end() || !found->is_number()) {
            return std::nullopt;
        }
        const double value = found->get<double>();
        return value >= -100000 && value <= 100000 ? std::optional{value} : std::nullopt;
    };
    // A non-object such as [10, 20] skips both lookups and is refused; {"x": 12.5, "y": 200000} is
    // refused because y is out of range.
    const auto x = given->is_object() ? coordinate("x") : std::nullopt;
    const auto y = given->is_object() ? coordinate("y") : std::nullopt;
    if (!x || !y) {
        return std::unexpected{
            args.error("at", "expected {\"x\": number, \"y\": number} in logical pixels, or null")};
    }
    return PopupPosition{*x, *y};
}

} // namespace trellis
