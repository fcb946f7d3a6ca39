#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/facilities/image.hpp"
#include "framework/facilities/resource_table.hpp"

namespace trellis {

enum class MenuKind { menu, submenu, item, check_item, icon_item, predefined };

// Items whose action the framework supplies.
enum class PredefinedItem {
    separator,
    copy,
    cut,
    paste,
    select_all,
    undo,
    redo,
    minimize,
    maximize,
    fullscreen,
    close_window,
    quit
};

// The names pages use: "Menu", "Submenu", "MenuItem", "CheckMenuItem", "IconMenuItem", "Predefined".
std::string_view menu_kind_name(MenuKind kind);
std::optional<MenuKind> parse_menu_kind(std::string_view name);

// "Separator", "Copy", "Cut", "Paste", "SelectAll", "Undo", "Redo", "Minimize", "Maximize", "Fullscreen",
// "CloseWindow", "Quit".
std::string_view predefined_item_name(PredefinedItem item);
std::optional<PredefinedItem> parse_predefined_item(std::string_view name);
std::string_view predefined_item_text(PredefinedItem item);

// Limits that keep a page from building a menu nobody could use, and the toolkit from drowning in one.
struct MenuLimits {
    static constexpr std::size_t max_items_per_menu = 256;
    static constexpr std::size_t max_depth = 8; // a menu bar, then up to 7 levels of submenus
    static constexpr std::size_t max_text_bytes = 512;
};

// One node of a page-built menu: the menu itself, a submenu or an item. Each node has at most one parent,
// so a tree never shares or loops. UI thread only.
class MenuNode final : public Resource, public std::enable_shared_from_this<MenuNode> {
public:
    MenuNode(MenuKind kind, std::string id);

    MenuKind kind() const { return m_kind; }
    const std::string& id() const { return m_id; }
    void set_id(std::string id) { m_id = std::move(id); }

    // Set once, when the node enters the resource table.
    ResourceId resource_id() const { return m_resource_id; }
    void set_resource_id(ResourceId id) { m_resource_id = id; }

    bool is_container() const { return m_kind == MenuKind::menu || m_kind == MenuKind::submenu; }
    bool has_text() const;

    const std::string& text() const { return m_text; }
    [[nodiscard]] std::expected<void, std::string> set_text(std::string text);

    bool enabled() const { return m_enabled; }
    void set_enabled(bool enabled) { m_enabled = enabled; }

    bool checked() const { return m_checked; }
    void set_checked(bool checked) { m_checked = checked; }

    // In the toolkit's notation ("<Control><Shift>q").
    const std::optional<std::string>& accelerator() const { return m_accelerator; }
    [[nodiscard]] std::expected<void, std::string> set_accelerator(std::optional<std::string_view> text);

    const std::shared_ptr<const Image>& icon() const { return m_icon; }
    void set_icon(std::shared_ptr<const Image> icon) { m_icon = std::move(icon); }

    std::optional<PredefinedItem> predefined() const { return m_predefined; }
    void set_predefined(PredefinedItem item);

    const std::vector<std::shared_ptr<MenuNode>>& children() const { return m_children; }
    std::shared_ptr<MenuNode> parent() const { return m_parent.lock(); }
    const MenuNode& root() const;

    // Inserts before `position` (the end when past it). Refused for a node that is not a menu or submenu, a
    // child already in a menu, a Menu as child, a loop, and a tree beyond the limits.
    [[nodiscard]] std::expected<void, std::string> insert(std::size_t position,
                                                          const std::shared_ptr<MenuNode>& child);
    [[nodiscard]] std::expected<void, std::string> remove(const MenuNode& child);
    [[nodiscard]] std::expected<std::shared_ptr<MenuNode>, std::string> remove_at(std::size_t position);

    // The first node with this id below this one, depth first.
    std::shared_ptr<MenuNode> find(std::string_view id) const;

private:
    std::size_t depth() const;
    std::size_t height() const;

    MenuKind m_kind;
    std::string m_id;
    ResourceId m_resource_id = 0;
    std::string m_text;
    bool m_enabled = true;
    bool m_checked = false;
    std::optional<std::string> m_accelerator;
    std::shared_ptr<const Image> m_icon;
    std::optional<PredefinedItem> m_predefined;
    std::vector<std::shared_ptr<MenuNode>> m_children;
    std::weak_ptr<MenuNode> m_parent;
};

} // namespace trellis
