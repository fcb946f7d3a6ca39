/*
 * Registers the core:menu and core:tray manifests. Each default group allows every command its
 * list names: 22 for menu and 11 for tray.
 */
#include <string_view>

#include "config/context_sections.hpp"

namespace varnu::config {
namespace {

using trellis::PermissionManifest;

// Each command here has a hyphenated twin in menu_group; for example, remove_at pairs with
// allow-remove-at.
constexpr std::string_view menu_commands[] = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};
constexpr std::string_view menu_group[] = {
    "allow-new",
    "allow-append",
    "allow-prepend",
    "allow-insert",
    "allow-remove",
    "allow-remove-at",
    "allow-items",
    "allow-get",
    "allow-popup",
    "allow-create-default",
    "allow-set-as-app-menu",
    "allow-set-as-window-menu",
    "allow-text",
    "allow-set-text",
    "allow-is-enabled",
    "allow-set-enabled",
    "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp",
    "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked",
    "allow-set-checked",
    "allow-set-icon",
};

constexpr std::string_view tray_commands[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};
// Same eleven commands as tray_commands, in a different order.
constexpr std::string_view tray_group[] = {
    "allow-new",
    "allow-get-by-id",
    "allow-remove-by-id",
    "allow-set-icon",
    "allow-set-menu",
    "allow-set-tooltip",
    "allow-set-title",
    "allow-set-visible",
    "allow-set-temp-dir-path",
    "allow-set-icon-as-template",
    "allow-set-show-menu-on-left-click",
};

} // namespace

// The umbrella core group refers to core:menu:default and core:tray:default, which these two
// entries supply.
void add_menu_and_tray_manifests(trellis::ManifestMap& manifests) {
    manifests.insert_or_assign("core:menu", PermissionManifest::for_commands(menu_commands, menu_group));
    manifests.insert_or_assign("core:tray", PermissionManifest::for_commands(tray_commands, tray_group));
}

} // namespace varnu::config
