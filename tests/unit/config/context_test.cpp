/*
 * Checks the compiled application context: its identity and version, the optional members left
 * absent, the four window definitions and the front-end pages they load, the security and bundle
 * settings, the icons on disk and the window icon's pixels, and an asset provider that serves
 * nothing. The context is built once through a function-local static and shared by the tests. One
 * test builds it twice to show that both builds compare equal.
 */
#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>

#include "config/compiled_context.hpp"
#include "config/frontend.hpp"

namespace varnu::config {
namespace {

using trellis::WindowDefinition;

const trellis::ApplicationContext& context() {
    static const auto built = generated_context();
    return built;
}

TEST(GeneratedContext, IsTheSameEachTimeItIsBuilt) {
    EXPECT_TRUE(generated_context() == generated_context());
}

TEST(GeneratedContext, CarriesOneIdentityAndVersion) {
    const auto& config = context().config;
    EXPECT_EQ(config.identifier, "ai.tarnwell.app");
    EXPECT_EQ(config.product_name, "Varnu");
    EXPECT_EQ(context().package.name, "Varnu");
    // The text and the parsed version must agree.
    EXPECT_EQ(config.version, context().package.version.to_string());
    // The build and the application answer one version.
    EXPECT_EQ(config.version, VARNU_PROJECT_VERSION);
    // Empty pre-release and build parts keep the version a plain release number.
    EXPECT_TRUE(context().package.version.pre_release.empty());
    EXPECT_TRUE(context().package.version.build_metadata.empty());
    EXPECT_EQ(context().package.package_name, "varnu");

    // Absent, not empty.
    EXPECT_EQ(config.main_binary_name, std::nullopt);
    EXPECT_EQ(config.schema, std::nullopt);
    EXPECT_EQ(context().app_icon, std::nullopt);
    EXPECT_EQ(config.app.tray_icon, std::nullopt);
    EXPECT_EQ(config.build.runner, std::nullopt);
    EXPECT_EQ(config.build.before_dev_command, std::nullopt);
    EXPECT_EQ(config.build.before_build_command, std::nullopt);
    EXPECT_EQ(config.build.before_bundle_command, std::nullopt);
    EXPECT_EQ(config.build.features, std::nullopt);
    EXPECT_TRUE(config.build.additional_watch_folders.empty());
    EXPECT_FALSE(config.build.remove_unused_commands);
}

TEST(GeneratedContext, WindowsLoadTheFrontEndOfThisBuild) {
    const auto& build = context().config.build;
    ASSERT_TRUE(build.dev_url && build.frontend);
    EXPECT_EQ(build.dev_url->serialize(), development_frontend_url);
    // The front end in this build is a URL, so std::get on the variant succeeds; any other
    // alternative would throw std::bad_variant_access.
    EXPECT_EQ(std::get<trellis::Url>(*build.frontend).serialize(), production_frontend_url);

    const auto app_url = context().app_url();
    ASSERT_TRUE(app_url) << app_url.error();
    // app_url must equal frontend_url(), and frontend_source must name the same kind of build that
    // is_development_build() reports.
    EXPECT_EQ(app_url->serialize(), frontend_url());
    EXPECT_EQ(context().frontend_source, is_development_build() ? trellis::FrontendSource::development
                                                                : trellis::FrontendSource::production);
    // Every window stays on the front end's origin, on its own view.
    for (const auto& window : context().window_definitions()) {
        // Each window's url is resolved against the app URL. Every window except main must carry
        // view=<label> as its query; main's query is not checked.
        const auto page = trellis::resolve_page(window.url, *app_url);
        ASSERT_TRUE(page) << window.label;
        EXPECT_EQ(page->origin(), app_url->origin()) << window.label;
        EXPECT_EQ(page->path(), "/") << window.label;
        if (window.label != "main") {
            EXPECT_EQ(page->query(), "view=" + window.label);
        }
    }
}

TEST(WindowDefinitions, AreTheFourWindowsInCreationOrder) {
    std::vector<std::string> labels;
    for (const auto& window : context().window_definitions()) {
        labels.push_back(window.label);
        EXPECT_TRUE(window.create) << window.label;
        // Only main starts visible; the other three are created hidden.
        EXPECT_EQ(window.visible, window.label == "main") << window.label;
    }
    // The order matters because pill is later read at index 1.
    EXPECT_EQ(labels, (std::vector<std::string>{"main", "pill", "live-alert", "live-call"}));
}

TEST(WindowDefinitions, MinimumSizesFitAndNoMaximumIsSet) {
    for (const auto& window : context().window_definitions()) {
        ASSERT_TRUE(window.minWidth && window.minHeight) << window.label;
        // Strictly less: each window's starting size is larger than its minimum.
        EXPECT_LT(*window.minWidth, window.width) << window.label;
        EXPECT_LT(*window.minHeight, window.height) << window.label;
    }
}

TEST(WindowDefinitions, LeaveUnconfiguredMembersAbsent) {
    using Probe = std::function<bool(const WindowDefinition&)>;
    // Each pair names a WindowDefinition member and a probe that reports whether it is set, so a
    // failure names both the window and the member.
    const std::pair<std::string, Probe> members[] = {
        {"userAgent", [](const auto& w) { return w.userAgent.has_value(); }},
        {"x", [](const auto& w) { return w.x.has_value(); }},
        {"y", [](const auto& w) { return w.y.has_value(); }},
        {"maxWidth", [](const auto& w) { return w.maxWidth.has_value(); }},
        {"maxHeight", [](const auto& w) { return w.maxHeight.has_value(); }},
        {"preventOverflow", [](const auto& w) { return w.preventOverflow.has_value(); }},
        {"windowClassname", [](const auto& w) { return w.windowClassname.has_value(); }},
        {"theme", [](const auto& w) { return w.theme.has_value(); }},
        {"trafficLightPosition", [](const auto& w) { return w.trafficLightPosition.has_value(); }},
        {"tabbingIdentifier", [](const auto& w) { return w.tabbingIdentifier.has_value(); }},
        {"additionalBrowserArgs", [](const auto& w) { return w.additionalBrowserArgs.has_value(); }},
        {"windowEffects", [](const auto& w) { return w.windowEffects.has_value(); }},
        {"parent", [](const auto& w) { return w.parent.has_value(); }},
        {"proxyUrl", [](const auto& w) { return w.proxyUrl.has_value(); }},
        {"devtools", [](const auto& w) { return w.devtools.has_value(); }},
        {"backgroundColor", [](const auto& w) { return w.backgroundColor.has_value(); }},
        {"backgroundThrottling", [](const auto& w) { return w.backgroundThrottling.has_value(); }},
        {"dataDirectory", [](const auto& w) { return w.dataDirectory.has_value(); }},
        {"dataStoreIdentifier", [](const auto& w) { return w.dataStoreIdentifier.has_value(); }},
    };
    for (const auto& window : context().window_definitions()) {
        for (const auto& [name, present] : members) {
            EXPECT_FALSE(present(window)) << window.label << "." << name;
        }
    }
}

TEST(WindowDefinitions, KeepFocusAndFocusableApart) {
    // Index 1 is pill by the creation order asserted above, and the ASSERT_EQ stops the test if
    // that order changes.
    const auto& pill = context().window_definitions().at(1);
    ASSERT_EQ(pill.label, "pill");
    EXPECT_TRUE(pill.focus);
    EXPECT_FALSE(pill.focusable);
}

TEST(Settings, AreTheCompiledSecurityAndBundleChoices) {
    const auto& app = context().config.app;
    EXPECT_EQ(app.security.csp, std::nullopt);
    EXPECT_EQ(app.security.dev_csp, std::nullopt);
    EXPECT_EQ(app.security.headers, std::nullopt);
    EXPECT_FALSE(app.security.freeze_prototype);
    EXPECT_FALSE(app.security.asset_protocol.enabled);
    EXPECT_EQ(app.security.asset_protocol.scope,
              (decltype(app.security.asset_protocol.scope){std::vector<std::string>{}}));
    EXPECT_TRUE(std::holds_alternative<trellis::DirectIpc>(app.security.ipc_pattern));
    EXPECT_EQ(app.security.capabilities,
              std::vector<trellis::CapabilityEntry>{trellis::CapabilityReference{"default"}});
    EXPECT_TRUE(app.global_script_api);
    EXPECT_TRUE(app.macos_private_api);
    EXPECT_FALSE(app.gtk_application_id);

    const auto& bundle = context().config.bundle;
    EXPECT_TRUE(bundle.active);
    // Never a fixed runtime folder: the installed browser runtime is used.
    EXPECT_EQ(bundle.windows_settings.webview_install_mode,
              trellis::WebviewInstallMode{trellis::DownloadBootstrapper{.silent = true}});
}

TEST(Icons, TheNamedFilesExistAndTheWindowIconIsOpaque) {
    const auto& icons = context().config.bundle.icons;
    ASSERT_FALSE(icons.empty());
    EXPECT_EQ(icons.back(), "icons/icon.ico");
    for (const auto& icon : icons) {
        // Paths are relative to VARNU_SOURCE_DIR, so the check runs against the source tree.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path{VARNU_SOURCE_DIR} / icon)) << icon;
    }

    ASSERT_TRUE(context().window_icon);
    const auto& window_icon = *context().window_icon;
    EXPECT_EQ(window_icon.width, 16u);
    EXPECT_EQ(window_icon.height, 16u);
    // 16 by 16 pixels at four bytes each is 1024 bytes of RGBA.
    ASSERT_EQ(window_icon.rgba.size(), std::size_t{window_icon.width} * window_icon.height * 4);
    // Starting at index 3 and stepping by 4 visits each pixel's alpha byte, 256 in all, and each
    // must be 0xff, fully opaque.
    for (std::size_t alpha = 3; alpha < window_icon.rgba.size(); alpha += 4) {
        ASSERT_EQ(window_icon.rgba[alpha], 0xff) << "pixel " << alpha / 4;
    }
}

TEST(Assets, TheProviderServesNothing) {
    const auto& assets = context().assets;
    // Root, relative, absolute and empty paths all answer nothing and have no CSP hashes.
    for (const auto path : {"/", "index.html", "/index.html", ""}) {
        EXPECT_EQ(assets.get(path), std::nullopt) << path;
        EXPECT_TRUE(assets.csp_hashes(path).empty()) << path;
    }
    EXPECT_TRUE(assets.paths().empty());
}

} // namespace
} // namespace varnu::config
