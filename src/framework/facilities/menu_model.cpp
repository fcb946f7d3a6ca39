/*
 * Holds the menu tree: each MenuNode owns its children through shared pointers and reaches its
 * parent through a weak pointer, so parent links never keep a tree alive. insert checks its
 * structural rules before linking, namely containers only, no Menu as a child, one parent per
 * node, no cycles, and limits on item count and depth, while remove and remove_at unlink by
 * resetting the child's parent. Two fixed tables translate the kind and predefined-item enums to
 * and from the strings pages use.
 */
#include "framework/facilities/menu_model.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "framework/facilities/menu_accelerator.hpp"

namespace trellis {
namespace {

// These names are what pages see and send back as the kind in [rid, kind]; both menu_kind_name and
// parse_menu_kind read this table.
constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kind_names{{
    {MenuKind::menu, "Menu"},
    {MenuKind::submenu, "Submenu"},
    {MenuKind::item, "MenuItem"},
    {MenuKind::check_item, "CheckMenuItem"},
    {MenuKind::icon_item, "IconMenuItem"},
    {MenuKind::predefined, "Predefined"},
}};

struct PredefinedEntry {
    PredefinedItem item;
    std::string_view name;
    std::string_view text;
};

// `name` is the string pages use and `text` is the label set_predefined gives; Separator has an
// empty label.
constexpr std::array<PredefinedEntry, 12> predefined_entries{{
    {PredefinedItem::separator, "Separator", ""},
    {PredefinedItem::copy, "Copy", "Copy"},
    {PredefinedItem::cut, "Cut", "Cut"},
    {PredefinedItem::paste, "Paste", "Paste"},
    {PredefinedItem::select_all, "SelectAll", "Select All"},
    {PredefinedItem::undo, "Undo", "Undo"},
    {PredefinedItem::redo, "Redo", "Redo"},
    {PredefinedItem::minimize, "Minimize", "Minimize"},
    {PredefinedItem::maximize, "Maximize", "Maximize"},
    {PredefinedItem::fullscreen, "Fullscreen", "Fullscreen"},
    {PredefinedItem::close_window, "CloseWindow", "Close Window"},
    {PredefinedItem::quit, "Quit", "Quit"},
}};

// The find result is dereferenced without a check, so `item` must have an entry in
// predefined_entries.
const PredefinedEntry& entry_of(PredefinedItem item) {
    return *std::ranges::find(predefined_entries, item, &PredefinedEntry::item);
}

} // namespace

// Dereferences its find result unchecked as well, so `kind` must appear in kind_names.
std::string_view menu_kind_name(MenuKind kind) {
    return std::ranges::find(kind_names, kind, &std::pair<MenuKind, std::string_view>::first)->second;
}

// An exact, case-sensitive match: "menu" gives nullopt.
std::optional<MenuKind> parse_menu_kind(std::string_view name) {
    for (const auto& [kind, kind_name] : kind_names) {
        if (kind_name == name) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string_view predefined_item_name(PredefinedItem item) {
    return entry_of(item).name;
}

// Matches the name column, not the label: "SelectAll" parses, "Select All" does not.
std::optional<PredefinedItem> parse_predefined_item(std::string_view name) {
    for (const auto& entry : predefined_entries) {
        if (entry.name == name) {
            return entry.item;
        }
    }
    return std::nullopt;
}

std::string_view predefined_item_text(PredefinedItem item) {
    return entry_of(item).text;
}

MenuNode::MenuNode(MenuKind kind, std::string id) : m_kind{kind}, m_id{std::move(id)} {}

// Only Menus and separators lack text; Submenus and all other predefined items have it.
bool MenuNode::has_text() const {
    return m_kind != MenuKind::menu && m_predefined != PredefinedItem::separator;
}

std::expected<void, std::string> MenuNode::set_text(std::string text) {
    if (!has_text()) {
        return std::unexpected{"a " + std::string{menu_kind_name(m_kind)} + " has no text"};
    }
    // The limit counts bytes of the string, not characters.
    if (text.size() > MenuLimits::max_text_bytes) {
        return std::unexpected{"the text is too long: at most " + std::to_string(MenuLimits::max_text_bytes) +
                               " bytes"};
    }
    m_text = std::move(text);
    return {};
}

std::expected<void, std::string> MenuNode::set_accelerator(std::optional<std::string_view> text) {
    // Clearing is allowed on every kind, containers and separators included; only setting is
    // refused for them.
    if (!text) {
        m_accelerator.reset();
        return {};
    }
    if (is_container() || m_predefined == PredefinedItem::separator) {
        return std::unexpected{"a " + std::string{menu_kind_name(m_kind)} + " has no accelerator"};
    }
    // A failed conversion returns before the assignment, so the previous accelerator stays.
    auto converted = toolkit_accelerator(*text);
    if (!converted) {
        return std::unexpected{converted.error()};
    }
    m_accelerator = std::move(*converted);
    return {};
}

void MenuNode::set_predefined(PredefinedItem item) {
    m_predefined = item;
    // Replaces any earlier text with the item's default label.
    m_text = std::string{predefined_item_text(item)};
}

const MenuNode& MenuNode::root() const {
    // Climbs while the weak link still locks, so a detached node is its own root and the climb
    // stops at a parent that is already gone.
    const MenuNode* node = this;
    while (auto parent = node->m_parent.lock()) {
        node = parent.get();
    }
    return *node;
}

std::size_t MenuNode::depth() const {
    // This node counts as level 1: a top-level Menu has depth 1 and a submenu directly in it depth
    // 2.
    std::size_t levels = 1;
    for (auto parent = m_parent.lock(); parent; parent = parent->m_parent.lock()) {
        ++levels;
    }
    return levels;
}

std::size_t MenuNode::height() const {
    // A leaf has height 1; the recursion visits the whole subtree.
    std::size_t tallest = 0;
    for (const auto& child : m_children) {
        tallest = std::max(tallest, child->height());
    }
    return tallest + 1;
}

std::expected<void, std::string> MenuNode::insert(std::size_t position,
                                                  const std::shared_ptr<MenuNode>& child) {
    if (!is_container()) {
        return std::unexpected{"a " + std::string{menu_kind_name(m_kind)} + " cannot hold items"};
    }
    // A Menu can only be the root of a tree.
    if (child->m_kind == MenuKind::menu) {
        return std::unexpected{std::string{"a Menu cannot be an item of another menu: use a Submenu"}};
    }
    // A node has at most one parent, so moving it needs remove on the old parent first.
    if (!child->m_parent.expired()) {
        return std::unexpected{"resource " + std::to_string(child->m_resource_id) +
                               " is already in a menu: remove it there first"};
    }
    // Walks from this node up through its ancestors; finding the child among them means the
    // insertion would create a cycle.
    for (const MenuNode* node = this; node != nullptr; node = node->m_parent.lock().get()) {
        if (node == child.get()) {
            return std::unexpected{std::string{"a submenu cannot be put inside itself"}};
        }
    }
    if (m_children.size() >= MenuLimits::max_items_per_menu) {
        return std::unexpected{"too many items: a menu holds at most " +
                               std::to_string(MenuLimits::max_items_per_menu)};
    }
    // Example: a subtree of height 2 inserted under a node at depth 3 reaches 5 levels, which must
    // not exceed max_depth.
    if (depth() + child->height() > MenuLimits::max_depth) {
        return std::unexpected{"menus nested too deeply: at most " + std::to_string(MenuLimits::max_depth) +
                               " levels"};
    }
    // A position past the end appends: 99 in a 3-item menu inserts at index 3.
    const auto at = std::min(position, m_children.size());
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(at), child);
    // weak_from_this yields a usable link only while this node is owned by a shared_ptr.
    child->m_parent = weak_from_this();
    return {};
}

std::expected<void, std::string> MenuNode::remove(const MenuNode& child) {
    // Matches by address, not by id, so only this very node is found.
    const auto found = std::ranges::find(m_children, &child, &std::shared_ptr<MenuNode>::get);
    if (found == m_children.end()) {
        return std::unexpected{"resource " + std::to_string(child.m_resource_id) + " is not in this menu"};
    }
    (*found)->m_parent.reset();
    m_children.erase(found);
    return {};
}

std::expected<std::shared_ptr<MenuNode>, std::string> MenuNode::remove_at(std::size_t position) {
    // Positions are zero-based: a 3-item menu accepts 0 to 2.
    if (position >= m_children.size()) {
        return std::unexpected{"no item at position " + std::to_string(position) + ": the menu has " +
                               std::to_string(m_children.size())};
    }
    // The pointer is copied before the erase, so the child survives and is returned to the caller.
    auto child = m_children[position];
    child->m_parent.reset();
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
    return child;
}

// Searches depth-first, each child before its own children, and returns the first match; this node
// itself is not compared, and a repeated id resolves to the first one found.
std::shared_ptr<MenuNode> MenuNode::find(std::string_view id) const {
    for (const auto& child : m_children) {
        if (child->m_id == id) {
            return child;
        }
        if (auto found = child->find(id)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace trellis
