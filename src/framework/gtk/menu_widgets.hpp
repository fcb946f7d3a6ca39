#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "framework/facilities/menu_model.hpp"

namespace trellis::gtk {

class FacilityHost;

// Where the widgets of a menu live: activating an item reaches the application's menu-event handler, and
// predefined items act on this window.
struct MenuPlace {
    std::weak_ptr<FacilityHost> host;
    std::string window_label;
    // Called from the main loop after the user changed a check mark, so other copies of the menu follow.
    std::weak_ptr<const std::function<void(const MenuNode& root)>> checked_changed;
};

// A new (floating) GtkMenuBar showing `menu` whose item shortcuts go into `accelerators`.
GtkWidget* build_menu_bar(const MenuNode& menu, const MenuPlace& place, GtkAccelGroup* accelerators);

// A new (floating) GtkMenu showing the items of `menu`.
GtkWidget* build_popup_menu(const MenuNode& menu, const MenuPlace& place);

} // namespace trellis::gtk
