/*
 * Builds GTK menu bars and popup menus from a MenuNode tree and wires each item's activation back
 * to the host. fill walks the children recursively through build_item. build_item makes
 * separators, check items, icon items and submenus, adds parsed shortcuts when an accelerator
 * group is given, and attaches an ItemActivation with the item's place, node and id. On
 * activation, a predefined item acts on its window directly. Any other item updates its node's
 * check state if it has one and is dispatched by id to the host's menu-event handler. Host and
 * node are held weakly: with the host gone activation does nothing, and with the node gone only
 * the check update is skipped.
 */
#include "framework/gtk/menu_widgets.hpp"

#include <cstring>

#include "framework/glib/gobject_ptr.hpp"
#include "framework/glib/main_thread.hpp"
#include "framework/gtk/facility_host.hpp"
#include "framework/gtk/rgba_pixbuf.hpp"

namespace trellis::gtk {
namespace {

// Icons are scaled to this square size in pixels, whatever their own width and height.
constexpr int icon_size = 16;

// Owned by the item's "activate" handler; freed with the widget.
struct ItemActivation {
    // A copy of the place, so it stays valid for as long as the widget lives.
    MenuPlace place;
    std::weak_ptr<MenuNode> node;
    std::string id;
    std::optional<PredefinedItem> predefined;
};

// Quit asks the host to exit with status 0 and needs no window. The other actions do nothing when
// the window is gone or destroyed.
void run_predefined(FacilityHost& host, const std::string& window_label, PredefinedItem item) {
    if (item == PredefinedItem::quit) {
        host.request_exit(0);
        return;
    }
    const auto window = host.app_window(window_label);
    if (!window || window->is_destroyed()) {
        return;
    }
    auto* view = window->web_view();
    auto* native = window->native_window();
    // Editing commands go to the web view; window actions go to the native window or the host
    // window.
    switch (item) {
    case PredefinedItem::copy:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
        break;
    case PredefinedItem::cut:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT);
        break;
    case PredefinedItem::paste:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
        break;
    case PredefinedItem::select_all:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
        break;
    case PredefinedItem::undo:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO);
        break;
    case PredefinedItem::redo:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_REDO);
        break;
    case PredefinedItem::minimize:
        gtk_window_iconify(native);
        break;
    case PredefinedItem::maximize:
        // Toggles: activating it on a maximized window restores the window, and fullscreen below
        // works the same way.
        window->set_maximized(!window->is_maximized());
        break;
    case PredefinedItem::fullscreen:
        window->set_fullscreen(!window->is_fullscreen());
        break;
    case PredefinedItem::close_window:
        gtk_window_close(native);
        break;
    // Neither is reached here: separators get no handler, and quit returned above.
    case PredefinedItem::separator:
    case PredefinedItem::quit:
        break;
    }
}

void on_item_activate(GtkMenuItem* item, gpointer data) {
    const auto& activation = *static_cast<ItemActivation*>(data);
    const auto host = activation.place.host.lock();
    if (!host) {
        return;
    }
    // Predefined items are never dispatched to the page; only other items reach
    // dispatch_menu_event.
    if (activation.predefined) {
        run_predefined(*host, activation.place.window_label, *activation.predefined);
        return;
    }
    if (GTK_IS_CHECK_MENU_ITEM(item)) {
        if (const auto node = activation.node.lock()) {
            // GTK has already toggled the item's own mark, and the node takes its state from it.
            node->set_checked(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
            // Later: rebuilding now would destroy the item inside its own signal.
            glib::post_to_main_loop(
                [changed = activation.place.checked_changed, weak_node = activation.node] {
                    const auto notify = changed.lock();
                    const auto node = weak_node.lock();
                    if (notify && node) {
                        (*notify)(node->root());
                    }
                });
        }
    }
    host->dispatch_menu_event(activation.id);
}

// Destroy notify of the "activate" connection; runs when the handler is disconnected or the item
// is finalized.
void free_activation(gpointer data, GClosure*) {
    delete static_cast<ItemActivation*>(data);
}

GtkWidget* labelled_item(const MenuNode& node) {
    // Check items show text only. Icon items without icon data fall back to a plain label.
    if (node.kind() == MenuKind::check_item) {
        auto* item = gtk_check_menu_item_new_with_label(node.text().c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked());
        return item;
    }
    if (node.kind() != MenuKind::icon_item || !node.icon()) {
        return gtk_menu_item_new_with_label(node.text().c_str());
    }
    const auto& icon = *node.icon();
    auto* item = gtk_menu_item_new();
    auto* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    // Only the scaled copy stays with the menu (the image resource may be closed while the menu is shown), so
    // the full-size picture is read where it lies.
    const auto full = rgba_pixbuf(icon.rgba, icon.width, icon.height);
    auto scaled = glib::adopt(gdk_pixbuf_scale_simple(full.get(), icon_size, icon_size, GDK_INTERP_BILINEAR));
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(scaled.get()), FALSE, FALSE, 0);
    // An accel label bound to the item, so the item's shortcut still shows beside the custom box
    // content.
    auto* label = gtk_accel_label_new(node.text().c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    return item;
}

// Declared ahead because build_item and fill call each other for submenus.
void fill(GtkMenuShell* shell, const MenuNode& menu, const MenuPlace& place, GtkAccelGroup* accelerators);

GtkWidget* build_item(const std::shared_ptr<MenuNode>& node, const MenuPlace& place,
                      GtkAccelGroup* accelerators) {
    // Separators get no text, sensitivity or handler.
    if (node->predefined() == PredefinedItem::separator) {
        return gtk_separator_menu_item_new();
    }
    auto* item = labelled_item(*node);
    gtk_widget_set_sensitive(item, node->enabled());
    // Submenus share the group, so their items' shortcuts work from the bar; popups pass null and
    // get none. A submenu item gets no activate handler of its own.
    if (node->kind() == MenuKind::submenu) {
        auto* submenu = gtk_menu_new();
        if (accelerators != nullptr) {
            gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
        }
        fill(GTK_MENU_SHELL(submenu), *node, place, accelerators);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        return item;
    }
    if (accelerators != nullptr && node->accelerator()) {
        guint key = 0;
        GdkModifierType modifiers{};
        // An unparsable string leaves key at 0 and adds no shortcut.
        gtk_accelerator_parse(node->accelerator()->c_str(), &key, &modifiers);
        if (key != 0) {
            gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
        }
    }
    // Connected after the initial check state is set, which itself emits "activate".
    g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate),
                          new ItemActivation{place, node, node->id(), node->predefined()}, free_activation,
                          GConnectFlags{});
    return item;
}

void fill(GtkMenuShell* shell, const MenuNode& menu, const MenuPlace& place, GtkAccelGroup* accelerators) {
    for (const auto& child : menu.children()) {
        gtk_menu_shell_append(shell, build_item(child, place, accelerators));
    }
}

} // namespace

GtkWidget* build_menu_bar(const MenuNode& menu, const MenuPlace& place, GtkAccelGroup* accelerators) {
    auto* bar = gtk_menu_bar_new();
    fill(GTK_MENU_SHELL(bar), menu, place, accelerators);
    return bar;
}

// No accelerator group, so popup items neither show nor bind shortcuts.
GtkWidget* build_popup_menu(const MenuNode& menu, const MenuPlace& place) {
    auto* popup = gtk_menu_new();
    fill(GTK_MENU_SHELL(popup), menu, place, nullptr);
    return popup;
}

} // namespace trellis::gtk
