#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "framework/facilities/menu_extension.hpp"
#include "framework/glib/gobject_ptr.hpp"

namespace trellis::gtk {

class FacilityHost;

// Shows page-built menus as GTK menu bars at the top of the windows and as popup menus. A window shows its
// own window menu, else the application menu; either is rebuilt whenever its tree changes.
class GtkMenuPresenter final : public MenuPresenter {
public:
    explicit GtkMenuPresenter(FacilityHost& host);
    ~GtkMenuPresenter() override;

    [[nodiscard]] std::expected<void, std::string> set_window_menu(std::string_view window_label,
                                                                   std::shared_ptr<MenuNode> menu) override;
    [[nodiscard]] std::expected<void, std::string> set_app_menu(std::shared_ptr<MenuNode> menu) override;
    [[nodiscard]] std::expected<void, std::string> popup(std::string_view window_label,
                                                         std::shared_ptr<MenuNode> menu,
                                                         std::optional<PopupPosition> at) override;
    void refresh(const MenuNode& root) override;

private:
    const MenuNode* shown_in(const std::string& window_label) const;
    void rebuild(const std::string& window_label);

    FacilityHost& m_host;
    std::shared_ptr<const std::function<void(const MenuNode&)>> m_checked_changed;
    std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> m_window_menus;
    std::shared_ptr<MenuNode> m_app_menu;
    std::map<std::string, glib::GObjectPtr<GtkWidget>, std::less<>> m_popups;
};

} // namespace trellis::gtk
