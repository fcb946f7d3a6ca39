#pragma once

// The sections of the context, each built from its own constants.

#include <vector>

#include "framework/permissions/command_grant_table.hpp"
#include "framework/permissions/permission_manifest.hpp"
#include "framework/settings/app_settings.hpp"
#include "framework/settings/build_settings.hpp"
#include "framework/settings/bundle_settings.hpp"
#include "framework/settings/facility_settings.hpp"
#include "framework/settings/window_definition.hpp"

namespace varnu::config {

std::vector<trellis::WindowDefinition> window_definitions();
trellis::SecuritySettings security_settings();
trellis::BuildSettings build_settings();
trellis::BundleSettings bundle_settings();
trellis::FacilitySettings facility_settings();

// Manifests by group of facilities; each adds its manifests to `manifests`.
void add_core_manifests(trellis::ManifestMap& manifests);          // core, app, event, image, path, resources
void add_menu_and_tray_manifests(trellis::ManifestMap& manifests); // core:menu, core:tray
void add_window_manifest(trellis::ManifestMap& manifests);         // core:window
void add_webview_manifest(trellis::ManifestMap& manifests);        // core:webview
// deep-link, notification, process, shell, updater, window-state: the facilities that come with the
// extensions the shell registers, not with the framework itself.
void add_extension_manifests(trellis::ManifestMap& manifests);

// The capability "default", resolved: the facility commands the four windows' local pages may call.
trellis::CommandGrantTable command_grants();

} // namespace varnu::config
