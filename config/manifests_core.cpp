/*
 * Registers the permission manifests of the core facilities app, event, image, path and resources,
 * plus an umbrella "core" manifest. Each manifest pairs the commands its facility knows with a
 * default group of allow- permissions through PermissionManifest::for_commands. Command names use
 * underscores and permission names use hyphens. The umbrella manifest only refers to other
 * manifests' default groups, so those must end up in the same map.
 */
#include <string>
#include <string_view>

#include "config/context_sections.hpp"

namespace varnu::config {
namespace {

using trellis::PermissionManifest;

// The umbrella manifest has no commands of its own; its group bundles the default groups of the platform's
// core facilities.
constexpr std::string_view core_group[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// Fourteen commands are known, but app_hide, app_show, default_window_icon, the two data-store
// commands, set_app_theme and set_dock_visibility are left out of app_group.
constexpr std::string_view app_commands[] = {
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "fetch_data_store_identifiers",
    "identifier",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    "trellis_version",
    "version",
};
// Allows seven of the fourteen app commands, the same seven that command_grants grants.
constexpr std::string_view app_group[] = {
    "allow-version",         "allow-name",        "allow-trellis-version",
    "allow-identifier",      "allow-bundle-type", "allow-register-listener",
    "allow-remove-listener",
};

constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};
// The group allows all four event commands.
constexpr std::string_view event_group[] = {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view image_group[] = {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba",
                                            "allow-size"};

constexpr std::string_view path_commands[] = {"basename", "dirname",   "extname", "is_absolute",
                                              "join",     "normalize", "resolve", "resolve_directory"};
// Allows all eight path commands, though in a different order from path_commands.
constexpr std::string_view path_group[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute",
};

constexpr std::string_view resources_commands[] = {"close"};
constexpr std::string_view resources_group[] = {"allow-close"};

} // namespace

void add_core_manifests(trellis::ManifestMap& manifests) {
    // The umbrella gets no commands, only its group of references to the default groups of nine
    // core manifests. Four of those, core:window, core:webview, core:menu and core:tray, are added
    // by the other adders.
    manifests.insert_or_assign("core", PermissionManifest::for_commands({}, core_group));
    manifests.insert_or_assign("core:app", PermissionManifest::for_commands(app_commands, app_group));
    manifests.insert_or_assign("core:event", PermissionManifest::for_commands(event_commands, event_group));
    manifests.insert_or_assign("core:image", PermissionManifest::for_commands(image_commands, image_group));
    manifests.insert_or_assign("core:path", PermissionManifest::for_commands(path_commands, path_group));
    manifests.insert_or_assign("core:resources",
                               PermissionManifest::for_commands(resources_commands, resources_group));
}

} // namespace varnu::config
