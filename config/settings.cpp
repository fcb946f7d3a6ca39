/*
 * Builds the security, build and bundle sections that generated_context puts into the compiled
 * config. Security names the single capability "default", whose grants command_grants resolves.
 * Build settings carry the development and production front-end URLs, each parsed through
 * required_constant. Bundle settings list the icon files and the Windows packaging options.
 */
#include <optional>

#include "config/context_sections.hpp"
#include "config/frontend.hpp"
#include "config/required_constant.hpp"

namespace varnu::config {

trellis::SecuritySettings security_settings() {
    // "default" is the only capability referenced, and it must match the capability whose grants
    // command_grants builds.
    return trellis::SecuritySettings{
        .csp = std::nullopt,
        .dev_csp = std::nullopt,
        .freeze_prototype = false,
        .disable_asset_csp_modification = false,
        .asset_protocol = {.scope = std::vector<std::string>{}, .enabled = false},
        .ipc_pattern = trellis::DirectIpc{},
        .capabilities = {trellis::CapabilityReference{"default"}},
        .headers = std::nullopt,
    };
}

trellis::BuildSettings build_settings() {
    // The development URL is parsed before the front-end URL.
    auto dev_url = required_constant(trellis::Url::parse(development_frontend_url));
    // If either URL fails to parse, std::runtime_error is thrown and the context build stops.
    auto frontend = required_constant(trellis::Url::parse(production_frontend_url));
    return trellis::BuildSettings{
        .runner = std::nullopt,
        .dev_url = std::move(dev_url),
        .frontend = trellis::FrontendLocation{std::move(frontend)},
        .before_dev_command = std::nullopt,
        .before_build_command = std::nullopt,
        .before_bundle_command = std::nullopt,
        .features = std::nullopt,
        .remove_unused_commands = false,
        .additional_watch_folders = {},
    };
}

// The five icon paths cover two PNG sizes, a 2x variant, and the .icns and .ico formats.
trellis::BundleSettings bundle_settings() {
    return trellis::BundleSettings{
        .active = true,
        .targets = trellis::AllBundleKinds{},
        .create_updater_artifacts = false,
        .publisher = std::nullopt,
        .homepage = std::nullopt,
        .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                  "icons/icon.ico"},
        .resources = std::nullopt,
        .copyright = std::nullopt,
        .license = std::nullopt,
        .license_file = std::nullopt,
        .category = std::nullopt,
        .file_associations = std::nullopt,
        .short_description = std::nullopt,
        .long_description = std::nullopt,
        .use_local_tools_dir = false,
        .external_bin = std::nullopt,
        .windows_settings =
            {
                .digest_algorithm = std::nullopt,
                .certificate_thumbprint = std::nullopt,
                .timestamp_url = std::nullopt,
                .tsp = false,
                .webview_install_mode = trellis::DownloadBootstrapper{.silent = true},
                .allow_downgrades = true,
                .wix = std::nullopt,
                .nsis = std::nullopt,
                .sign_command = std::nullopt,
            },
        // The packaging defaults of the other platforms.
        .linux_settings = {},
        .macos_settings = {},
        .ios_settings = {},
        .android_settings = {},
    };
}

} // namespace varnu::config
