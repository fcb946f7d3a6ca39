/*
 * Registers the manifests of deep-link, notification, process, shell, updater and window-state,
 * each with its full command list and a default allow group. For deep-link and shell the group
 * allows a single command, get_current and open. The groups of the other four allow every command
 * they list.
 */
#include <string_view>

#include "config/context_sections.hpp"

namespace varnu::config {
namespace {

using trellis::PermissionManifest;

// is_registered, register and unregister are known here but are neither in deep_link_group nor
// granted.
constexpr std::string_view deep_link_commands[] = {"get_current", "is_registered", "register", "unregister"};
constexpr std::string_view deep_link_group[] = {"allow-get-current"};

constexpr std::string_view notification_commands[] = {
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
// One allow entry per notification command, 16 in all, in an order unlike notification_commands.
constexpr std::string_view notification_group[] = {
    "allow-is-permission-granted",
    "allow-request-permission",
    "allow-notify",
    "allow-register-action-types",
    "allow-register-listener",
    "allow-cancel",
    "allow-get-pending",
    "allow-remove-active",
    "allow-get-active",
    "allow-check-permissions",
    "allow-show",
    "allow-batch",
    "allow-list-channels",
    "allow-delete-channel",
    "allow-create-channel",
    "allow-permission-state",
};

constexpr std::string_view process_commands[] = {"exit", "restart"};
constexpr std::string_view process_group[] = {"allow-exit", "allow-restart"};

// execute, kill, spawn and stdin_write stay outside shell_group.
constexpr std::string_view shell_commands[] = {"execute", "kill", "open", "spawn", "stdin_write"};
constexpr std::string_view shell_group[] = {"allow-open"};

constexpr std::string_view updater_commands[] = {"check", "download", "download_and_install", "install"};
constexpr std::string_view updater_group[] = {"allow-check", "allow-download", "allow-install",
                                              "allow-download-and-install"};

// window-state has no list in granted_facilities, so command_grants builds no keys for these three
// commands.
constexpr std::string_view window_state_commands[] = {"filename", "restore_state", "save_window_state"};
constexpr std::string_view window_state_group[] = {"allow-filename", "allow-restore-state",
                                                   "allow-save-window-state"};

} // namespace

// These keys carry no core: prefix, matching the facility names used for the extension facilities
// in granted_facilities.
void add_extension_manifests(trellis::ManifestMap& manifests) {
    manifests.insert_or_assign("deep-link",
                               PermissionManifest::for_commands(deep_link_commands, deep_link_group));
    manifests.insert_or_assign("notification",
                               PermissionManifest::for_commands(notification_commands, notification_group));
    manifests.insert_or_assign("process", PermissionManifest::for_commands(process_commands, process_group));
    manifests.insert_or_assign("shell", PermissionManifest::for_commands(shell_commands, shell_group));
    manifests.insert_or_assign("updater", PermissionManifest::for_commands(updater_commands, updater_group));
    manifests.insert_or_assign("window-state",
                               PermissionManifest::for_commands(window_state_commands, window_state_group));
}

} // namespace varnu::config
