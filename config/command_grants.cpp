/*
 * Builds the grant table of the capability "default", which lets the local pages of the four
 * windows call facility commands. command_grants walks granted_facilities and turns each facility
 * and command pair into a key with command_key. It maps each key to a list holding one grant from
 * local_grant, and the single key equal to twice_granted_key gets two. Every grant is built fresh
 * and is limited by execution context and the labels in granted_windows, with no webviews and no
 * scope. A label that fails to compile as a pattern throws through required_constant.
 */
#include <span>
#include <string>
#include <string_view>

#include "config/context_sections.hpp"
#include "config/required_constant.hpp"

namespace varnu::config {
namespace {

// The windows whose local pages the capability "default" serves, in byte order.
constexpr std::string_view granted_windows[] = {"live-alert", "live-call", "main", "pill"};

// One facility's grantable commands. The span views one of the constexpr arrays below, so those
// arrays must keep static storage for the table to stay valid.
struct GrantedFacility {
    std::string_view facility; // as it appears in command keys, without "core:"
    std::span<const std::string_view> commands;
};

// Commands are spelled with underscores, as they appear in command keys, not with the hyphens of
// the manifests' allow- names.
constexpr std::string_view app[] = {"bundle_type",     "identifier",      "name",   "register_listener",
                                    "remove_listener", "trellis_version", "version"};
// Only get_current is granted; the register, unregister and is_registered commands of
// deep_link_commands get no grant.
constexpr std::string_view deep_link[] = {"get_current"};
constexpr std::string_view event[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view image[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// Matches menu_commands entry for entry, so every one of the 22 menu commands is granted.
constexpr std::string_view menu[] = {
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
constexpr std::string_view notification[] = {
    "batch",
    "cancel",
    "check_permissions",
    "create_channel",
    "delete_channel",
    "get_active",
    "get_pending",
    "is_permission_granted",
    "list_channels",
    "notify",
    "permission_state",
    "register_action_types",
    "register_listener",
    "remove_active",
    "request_permission",
    "show",
};
// All eight commands of path_commands are granted.
constexpr std::string_view path[] = {"basename", "dirname",   "extname", "is_absolute",
                                     "join",     "normalize", "resolve", "resolve_directory"};
// exit and restart make up the whole process command list, so a local page can end or restart the
// application.
constexpr std::string_view process[] = {"exit", "restart"};
constexpr std::string_view resources[] = {"close"};
// Only open is granted; execute, kill, spawn and stdin_write from shell_commands have no grant.
constexpr std::string_view shell[] = {"open"};
// Granted although no tray facility is registered: such a call passes the check and then finds no facility.
constexpr std::string_view tray[] = {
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
// All four updater commands are granted; facility_settings supplies the endpoint and public key
// they work against.
constexpr std::string_view updater[] = {"check", "download", "download_and_install", "install"};
// Six of the eighteen webview_commands are granted. The setters, show, hide, close, reparent,
// create_webview and clear_all_browsing_data are not.
constexpr std::string_view webview[] = {"create_webview_window",    "get_all_webviews",
                                        "internal_toggle_devtools", "print",
                                        "webview_position",         "webview_size"};
constexpr std::string_view window[] = {
    "available_monitors",
    "center",
    "close",
    "create",
    "current_monitor",
    "cursor_position",
    "get_all_windows",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "request_user_attention",
    "scale_factor",
    "set_always_on_top",
    "set_badge_count",
    "set_focus",
    "set_overlay_icon",
    "set_position",
    "set_size",
    "show",
    "start_dragging",
    "theme",
    "title",
    "unminimize",
};

// The fourteen facility names are distinct and no command list repeats an entry, so every key
// built from this table is distinct. The lists hold 128 commands in all, from 1 for deep-link up
// to 40 for window.
constexpr GrantedFacility granted_facilities[] = {
    {"app", app},         {"deep-link", deep_link}, {"event", event},
    {"image", image},     {"menu", menu},           {"notification", notification},
    {"path", path},       {"process", process},     {"resources", resources},
    {"shell", shell},     {"tray", tray},           {"updater", updater},
    {"webview", webview}, {"window", window},
};

// The capability grants "version" twice; both grants are alike.
constexpr std::string_view twice_granted_key = "plugin:app|version";

// Builds one grant for local execution, limited to the labels of granted_windows, which are the
// four labels window_definitions creates. Each label is compiled on every call, and none contains
// a wildcard character.
trellis::GrantedCommand local_grant() {
    trellis::GrantedCommand grant{
        .context = trellis::LocalExecution{}, .windows = {}, .webviews = {}, .scope_id = std::nullopt};
    for (const auto label : granted_windows) {
        // A label that does not compile throws std::runtime_error through required_constant, which
        // ends the whole context build.
        grant.windows.push_back(required_constant(trellis::GlobPattern::compile(label)));
    }
    return grant;
}

} // namespace

// Called by generated_context for the grants of its ResolvedPermissions; each call rebuilds the
// table from scratch.
trellis::CommandGrantTable command_grants() {
    trellis::CommandGrantTable table;
    for (const auto& [facility, commands] : granted_facilities) {
        for (const auto command : commands) {
            auto key = trellis::command_key(facility, command);
            // Every entry starts with a single grant covering the local pages of the four windows.
            std::vector<trellis::GrantedCommand> grants{local_grant()};
            // Only the key equal to twice_granted_key gets a second, identical grant. The app
            // facility's version command therefore ends up with two entries, and each of the other
            // 127 keys with one.
            if (key == twice_granted_key) {
                grants.push_back(local_grant());
            }
            // Keys are distinct, so each call adds a new entry. Key and list are moved because
            // neither is used afterwards.
            table.insert_or_assign(std::move(key), std::move(grants));
        }
    }
    return table;
}

} // namespace varnu::config
