#pragma once

// Everything the application knows about itself before it opens a window. The configuration builds one
// (varnu::config::generated_context()), start-up moves it into the platform, and from then on it is only
// read, from any thread:
//
//   const trellis::Url base = context.app_url().value();        // windows' base URL; its origin is local
//   for (const trellis::WindowDefinition& window : context.window_definitions()) {  // creation order
//       auto page = trellis::resolve_page(window.url, base);    // then window.visible, .width, .title...
//   }
//   nlohmann::json updater = context.facility_settings("updater");  // null for a facility without settings
//   bool ok = context.authority.allows("plugin:window|close", window_label, webview_label,
//                                      trellis::CallerOrigin::local());
//   if (context.page_api_scripts) {
//       for (std::string_view script : *context.page_api_scripts) { ... }  // injection order, core first
//   }
//   context.window_icon->rgba;                // 16 x 16 RGBA for windows without an icon of their own
//   context.package.version.to_string();      // the application's version, "2.3.21"

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/permissions/permission_authority.hpp"
#include "framework/settings/asset_table.hpp"
#include "framework/settings/compiled_config.hpp"
#include "framework/settings/package_identity.hpp"
#include "framework/settings/window_icon.hpp"

namespace trellis {

// Which of the build settings' URLs the windows load: development builds load the development server.
enum class FrontendSource { production, development };

struct ApplicationContext {
    CompiledConfig config;
    AssetTable assets; // files served from the application's own origin
    std::optional<WindowIcon> window_icon;
    std::optional<std::vector<std::uint8_t>> app_icon; // an encoded icon file
    PackageIdentity package;
    PermissionAuthority authority;
    std::optional<std::vector<std::string_view>> page_api_scripts; // in read-only data; injected in order
    FrontendSource frontend_source = FrontendSource::production;

    const std::vector<WindowDefinition>& window_definitions() const { return config.app.windows; }

    // The URL that window pages resolve against and whose origin counts as local: the front-end URL, or the
    // development URL in a development build. An error when the configuration names no such URL.
    [[nodiscard]] std::expected<Url, std::string> app_url() const;

    // The facility's entry of the facility settings, or null.
    nlohmann::json facility_settings(std::string_view facility) const;

    friend bool operator==(const ApplicationContext&, const ApplicationContext&) = default;
};

} // namespace trellis
