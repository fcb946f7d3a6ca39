/*
 * Assembles the ApplicationContext from the config sections. It fills a CompiledConfig from
 * window_definitions, security_settings, build_settings, bundle_settings and facility_settings,
 * and a PackageIdentity from the product name and build version. It also builds
 * ResolvedPermissions from command_grants and pairs them with permission_manifests in a
 * PermissionAuthority. The caller's assets are moved in, and the front-end source follows
 * is_development_build.
 */
#include "config/compiled_context.hpp"

#include <utility>

#include "config/context_sections.hpp"
#include "config/frontend.hpp"
#include "config/required_constant.hpp"
#include "config/window_icon_pixels.hpp"
#include "framework/bridge/page_api.hpp"

namespace varnu::config {
namespace {

constexpr std::string_view product_name = "Varnu";
// The version macro must expand to text that SemanticVersion::parse accepts, or generated_context
// throws.
constexpr std::string_view version_text = VARNU_VERSION;

// Collects the manifests of every facility group into one map, which the PermissionAuthority pairs
// with the resolved grants.
trellis::ManifestMap permission_manifests() {
    trellis::ManifestMap manifests;
    add_core_manifests(manifests);
    add_menu_and_tray_manifests(manifests);
    add_webview_manifest(manifests);
    add_window_manifest(manifests);
    add_extension_manifests(manifests);
    return manifests;
}

} // namespace

trellis::ApplicationContext generated_context(trellis::AssetTable assets) {
    trellis::CompiledConfig config{
        .identifier = "ai.tarnwell.app",
        .product_name = std::string{product_name},
        .main_binary_name = std::nullopt,
        .version = std::string{version_text},
        .schema = std::nullopt,
        .app =
            {
                .windows = window_definitions(),
                .security = security_settings(),
                .tray_icon = std::nullopt,
                .macos_private_api = true,
                .global_script_api = true,
                .gtk_application_id = false,
            },
        .build = build_settings(),
        .bundle = bundle_settings(),
        .facilities = facility_settings(),
    };

    // The package version is parsed from the same text as config.version, so the two always agree.
    trellis::PackageIdentity package{
        .name = std::string{product_name},
        .version = required_constant(trellis::SemanticVersion::parse(version_text)),
        .authors = "",
        .description = "Varnu desktop shell",
        .package_name = "varnu",
    };

    // Denials and scopes stay empty, so the grants from command_grants are the whole resolved
    // capability.
    trellis::ResolvedPermissions resolved{
        .grants = command_grants(),
        .denials = {},
        .command_scopes = {},
        .global_scopes = {},
        .gate_application_commands = false,
    };

    // The script views returned here are copied into a vector of string views for the context.
    const auto scripts = trellis::page_api_scripts();
    // The window icon is declared 16 by 16 pixels; at four RGBA bytes per pixel, that means 1024
    // bytes in window_icon_rgba.
    return trellis::ApplicationContext{
        .config = std::move(config),
        .assets = std::move(assets),
        .window_icon = trellis::WindowIcon{.width = 16, .height = 16, .rgba = window_icon_rgba},
        .app_icon = std::nullopt,
        .package = std::move(package),
        .authority = trellis::PermissionAuthority{permission_manifests(), std::move(resolved)},
        .page_api_scripts = std::vector<std::string_view>{scripts.begin(), scripts.end()},
        .frontend_source = is_development_build() ? trellis::FrontendSource::development
                                                  : trellis::FrontendSource::production,
    };
}

} // namespace varnu::config
