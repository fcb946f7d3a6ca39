#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/facilities/menu_model.hpp"
#include "framework/facilities/resource_table.hpp"
#include "framework/runtime/extension.hpp"

namespace trellis {

// Where a popup opens: logical pixels from the top-left corner of the window's content.
struct PopupPosition {
    double x = 0;
    double y = 0;
};

// Puts page-built menus on screen; the toolkit implements it. UI thread only.
class MenuPresenter {
public:
    virtual ~MenuPresenter() = default;

    // `menu` (a Menu) becomes the menu bar of the window `window_label`.
    [[nodiscard]] virtual std::expected<void, std::string>
    set_window_menu(std::string_view window_label, std::shared_ptr<MenuNode> menu) = 0;
    // `menu` becomes the menu bar of every window without a window menu of its own.
    [[nodiscard]] virtual std::expected<void, std::string> set_app_menu(std::shared_ptr<MenuNode> menu) = 0;
    // Opens `menu` (a Menu or Submenu) as a popup over the window; at the pointer when `at` is absent.
    [[nodiscard]] virtual std::expected<void, std::string>
    popup(std::string_view window_label, std::shared_ptr<MenuNode> menu, std::optional<PopupPosition> at) = 0;
    // Something in the tree under `root` changed: every place that shows it is brought up to date.
    virtual void refresh(const MenuNode& root) = 0;
};

// The "menu" facility: menus, submenus and items that pages build, kept in `resources` under the calling
// webview. Activating an item hands its id to the application's menu-event handler.
std::unique_ptr<Extension> make_menu_extension(std::shared_ptr<ResourceTable> resources,
                                               std::unique_ptr<MenuPresenter> presenter);

} // namespace trellis
