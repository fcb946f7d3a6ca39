/*
 * Turns MenuNode trees into GTK menu bars and popup menus for the host's windows. A window label
 * may have its own menu; windows without one show the application menu. rebuild replaces a
 * window's bar with whichever tree shown_in picks. Widgets are built with a MenuPlace holding a
 * weak pointer to m_checked_changed, so a changed check mark rebuilds every window showing that
 * root, and no call reaches the presenter after it is destroyed. Popups are kept one per window
 * and destroyed with the presenter.
 */
#include "framework/gtk/menu_presenter.hpp"

#include <cmath>

#include "framework/gtk/facility_host.hpp"
#include "framework/gtk/menu_widgets.hpp"

namespace trellis::gtk {

// The callback captures this. MenuPlace holds it only weakly, so it stops working once the
// presenter and this shared_ptr are gone.
GtkMenuPresenter::GtkMenuPresenter(FacilityHost& host)
    : m_host{host}, m_checked_changed{std::make_shared<const std::function<void(const MenuNode&)>>(
                        [this](const MenuNode& root) { refresh(root); })} {}

GtkMenuPresenter::~GtkMenuPresenter() {
    // Popups are destroyed here; menu bars were handed to their windows.
    for (auto& [label, menu] : m_popups) {
        gtk_widget_destroy(menu.get());
    }
}

// A window's own entry wins even when it holds a null menu, which then shows no bar rather than
// the application menu.
const MenuNode* GtkMenuPresenter::shown_in(const std::string& window_label) const {
    if (const auto own = m_window_menus.find(window_label); own != m_window_menus.end()) {
        return own->second.get();
    }
    return m_app_menu.get();
}

void GtkMenuPresenter::rebuild(const std::string& window_label) {
    const auto window = m_host.app_window(window_label);
    // A gone window's own menu is dropped from the map.
    if (!window || window->is_destroyed()) {
        m_window_menus.erase(window_label);
        return;
    }
    const auto* menu = shown_in(window_label);
    if (menu == nullptr) {
        window->set_menu_bar(nullptr, nullptr);
        return;
    }
    // A new accelerator group for each build goes to the window together with the new bar.
    auto accelerators = glib::adopt(gtk_accel_group_new());
    auto* bar = build_menu_bar(*menu, MenuPlace{m_host.weak_host(), window_label, m_checked_changed},
                               accelerators.get());
    window->set_menu_bar(bar, std::move(accelerators));
}

std::expected<void, std::string> GtkMenuPresenter::set_window_menu(std::string_view window_label,
                                                                   std::shared_ptr<MenuNode> menu) {
    const std::string label{window_label};
    m_window_menus.insert_or_assign(label, std::move(menu));
    rebuild(label);
    return {};
}

std::expected<void, std::string> GtkMenuPresenter::set_app_menu(std::shared_ptr<MenuNode> menu) {
    m_app_menu = std::move(menu);
    // Only windows without their own menu are rebuilt, since the others don't show the application
    // menu.
    for (const auto& label : m_host.window_labels()) {
        if (!m_window_menus.contains(label)) {
            rebuild(label);
        }
    }
    return {};
}

std::expected<void, std::string> GtkMenuPresenter::popup(std::string_view window_label,
                                                         std::shared_ptr<MenuNode> menu,
                                                         std::optional<PopupPosition> at) {
    const std::string label{window_label};
    const auto window = m_host.app_window(label);
    if (!window || window->is_destroyed()) {
        return std::unexpected{"unknown window \"" + label + "\""};
    }
    auto* view = GTK_WIDGET(window->web_view());
    auto* surface = gtk_widget_get_window(view);
    // A popup needs the view realized and the window visible, or there is no surface to place it
    // against.
    if (surface == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window->native_window()))) {
        return std::unexpected{"cannot open a popup menu: the window \"" + label + "\" is not shown"};
    }
    // Only one popup per window: an earlier one still held is destroyed first.
    if (const auto previous = m_popups.find(label); previous != m_popups.end()) {
        gtk_widget_destroy(previous->second.get());
        m_popups.erase(previous);
    }
    // g_object_ref_sink takes the floating reference, so the map owns the menu until it is
    // replaced or the presenter goes.
    glib::GObjectPtr<GtkWidget> popup_menu{GTK_WIDGET(
        g_object_ref_sink(build_popup_menu(*menu, MenuPlace{m_host.weak_host(), label, m_checked_changed})))};
    gtk_menu_attach_to_widget(GTK_MENU(popup_menu.get()), view, nullptr);
    gtk_widget_show_all(popup_menu.get());
    // A 1×1 rectangle at the point, in the view's window coordinates. Given coordinates are
    // rounded to the nearest pixel, so x 10.6 gives 11.
    GdkRectangle point{0, 0, 1, 1};
    if (at) {
        point.x = static_cast<int>(std::lround(at->x));
        point.y = static_cast<int>(std::lround(at->y));
    } else {
        // No triggering event reaches us through the bridge: open where the pointer is.
        auto* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
        GdkModifierType modifiers{};
        gdk_window_get_device_position(surface, gdk_seat_get_pointer(seat), &point.x, &point.y, &modifiers);
    }
    gtk_menu_popup_at_rect(GTK_MENU(popup_menu.get()), surface, &point, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
    m_popups.emplace(label, std::move(popup_menu));
    return {};
}

// Compares by address, so only windows showing this exact root are rebuilt.
void GtkMenuPresenter::refresh(const MenuNode& root) {
    for (const auto& label : m_host.window_labels()) {
        if (shown_in(label) == &root) {
            rebuild(label);
        }
    }
}

} // namespace trellis::gtk
