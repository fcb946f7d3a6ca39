/*
 * Models the packaging part of the configuration as a tree rooted at `BundleSettings`. The root
 * holds the shared package details and one settings struct per platform, and the Linux one splits
 * further by package kind. Where the configuration allows alternative forms, a std::variant holds
 * them, with empty structs standing for forms that carry no data. Each struct defaults equality,
 * so comparing two `BundleSettings` compares the whole tree member by member.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace trellis {

// Packaging settings, kept so that the configuration keeps its full shape; nothing on this platform reads
// them (the browser install mode included) except the configuration's test. Records that nothing here
// interprets are kept as their JSON form.

enum class BundleKind { deb, rpm, appimage, msi, nsis, app, dmg };
// Holds no data; as BundleTargets' first alternative it is what a default-constructed targets
// value holds.
struct AllBundleKinds {
    friend bool operator==(const AllBundleKinds&, const AllBundleKinds&) = default;
};
using BundleTargets = std::variant<AllBundleKinds, BundleKind, std::vector<BundleKind>>;

// The older format of signed update packages.
struct LegacyUpdaterArtifacts {
    // An empty marker, so any two compare equal; only which alternative is held matters.
    friend bool operator==(const LegacyUpdaterArtifacts&, const LegacyUpdaterArtifacts&) = default;
};
using UpdaterArtifacts = std::variant<bool, LegacyUpdaterArtifacts>;

// Extra files of a package: path in the package → path of the source file.
using PackageFiles = std::unordered_map<std::string, std::string>;

struct DownloadBootstrapper {
    // These three installer modes carry the same single flag.
    bool silent = true;
    friend bool operator==(const DownloadBootstrapper&, const DownloadBootstrapper&) = default;
};
struct EmbedBootstrapper {
    bool silent = true;
    friend bool operator==(const EmbedBootstrapper&, const EmbedBootstrapper&) = default;
};
struct OfflineInstaller {
    bool silent = true;
    friend bool operator==(const OfflineInstaller&, const OfflineInstaller&) = default;
};
// The variant's first alternative, though WindowsBundleSettings starts from DownloadBootstrapper
// instead.
struct SkipWebviewInstall {
    friend bool operator==(const SkipWebviewInstall&, const SkipWebviewInstall&) = default;
};
// A browser runtime folder that comes with the package.
struct FixedRuntime {
    std::filesystem::path path;
    friend bool operator==(const FixedRuntime&, const FixedRuntime&) = default;
};
using WebviewInstallMode =
    std::variant<SkipWebviewInstall, DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime>;

struct CustomSignCommand {
    std::string command;
    std::vector<std::string> args;
    friend bool operator==(const CustomSignCommand&, const CustomSignCommand&) = default;
};

struct WindowsBundleSettings {
    std::optional<std::string> digest_algorithm;
    std::optional<std::string> certificate_thumbprint;
    std::optional<std::string> timestamp_url;
    bool tsp = false; // RFC 3161 timestamps
    WebviewInstallMode webview_install_mode = DownloadBootstrapper{};
    bool allow_downgrades = true;
    // Kept as raw JSON records.
    std::optional<nlohmann::json> wix;
    std::optional<nlohmann::json> nsis;
    std::optional<CustomSignCommand> sign_command;
    friend bool operator==(const WindowsBundleSettings&, const WindowsBundleSettings&) = default;
};

struct PackageRelations {
    std::optional<std::vector<std::string>> depends;
    std::optional<std::vector<std::string>> recommends;
    std::optional<std::vector<std::string>> provides;
    std::optional<std::vector<std::string>> conflicts;
    std::optional<std::vector<std::string>> replaces;
    friend bool operator==(const PackageRelations&, const PackageRelations&) = default;
};

struct PackageScripts {
    std::optional<std::filesystem::path> pre_install;
    std::optional<std::filesystem::path> post_install;
    std::optional<std::filesystem::path> pre_remove;
    std::optional<std::filesystem::path> post_remove;
    friend bool operator==(const PackageScripts&, const PackageScripts&) = default;
};

struct AppImageSettings {
    bool bundle_media_framework = false;
    // An unordered map, so equality compares the entries regardless of their order.
    PackageFiles files;
    friend bool operator==(const AppImageSettings&, const AppImageSettings&) = default;
};

struct DebSettings {
    PackageRelations relations;
    PackageFiles files;
    std::optional<std::filesystem::path> desktop_template;
    std::optional<std::string> section;
    std::optional<std::string> priority;
    std::optional<std::filesystem::path> changelog;
    PackageScripts scripts;
    friend bool operator==(const DebSettings&, const DebSettings&) = default;
};

struct RpmSettings {
    PackageRelations relations;
    // Defaults used when the configuration gives none: release "1" and epoch 0.
    std::string release = "1";
    std::uint32_t epoch = 0;
    PackageFiles files;
    std::optional<std::filesystem::path> desktop_template;
    PackageScripts scripts;
    std::optional<std::string> compression;
    friend bool operator==(const RpmSettings&, const RpmSettings&) = default;
};

struct LinuxBundleSettings {
    AppImageSettings appimage;
    DebSettings deb;
    RpmSettings rpm;
    friend bool operator==(const LinuxBundleSettings&, const LinuxBundleSettings&) = default;
};

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

// The disk image's window, as the user sees it when opening the image.
struct DmgSettings {
    std::optional<std::filesystem::path> background;
    std::optional<ScreenPoint> window_position;
    // Default size and icon positions of the disk image window; only window_position starts
    // absent.
    ScreenSize window_size{660, 400};
    ScreenPoint app_position{180, 170};
    ScreenPoint application_folder_position{480, 170};
    friend bool operator==(const DmgSettings&, const DmgSettings&) = default;
};

struct MacosBundleSettings {
    std::optional<std::vector<std::string>> frameworks;
    PackageFiles files;
    // An optional that starts with a value, so "absent" here means explicitly cleared, not unset.
    std::optional<std::string> minimum_system_version = "10.13";
    std::optional<std::string> signing_identity;
    bool hardened_runtime = true;
    std::optional<std::filesystem::path> entitlements;
    DmgSettings dmg;
    friend bool operator==(const MacosBundleSettings&, const MacosBundleSettings&) = default;
};

struct IosBundleSettings {
    // A plain string, unlike the macOS one, so it always has a value.
    std::string minimum_system_version = "14.0";
    std::optional<std::string> development_team;
    std::optional<std::vector<std::string>> frameworks;
    friend bool operator==(const IosBundleSettings&, const IosBundleSettings&) = default;
};

struct AndroidBundleSettings {
    // Default 24; version_code starts absent.
    std::uint32_t min_sdk_version = 24;
    std::optional<std::uint32_t> version_code;
    bool auto_increment_version_code = false;
    friend bool operator==(const AndroidBundleSettings&, const AndroidBundleSettings&) = default;
};

struct BundleSettings {
    bool active = false;
    // Starts as AllBundleKinds.
    BundleTargets targets;
    // Starts as the bool alternative, false.
    UpdaterArtifacts create_updater_artifacts = false;
    std::optional<std::string> publisher;
    std::optional<std::string> homepage;
    std::vector<std::string> icons; // paths relative to the configuration, in this order
    std::optional<nlohmann::json> resources;
    std::optional<std::string> copyright;
    std::optional<std::string> license;
    std::optional<std::filesystem::path> license_file;
    std::optional<std::string> category;
    std::optional<nlohmann::json> file_associations;
    std::optional<std::string> short_description;
    std::optional<std::string> long_description;
    bool use_local_tools_dir = false;
    std::optional<std::vector<std::string>> external_bin;
    WindowsBundleSettings windows_settings;
    LinuxBundleSettings linux_settings;
    MacosBundleSettings macos_settings;
    IosBundleSettings ios_settings;
    AndroidBundleSettings android_settings;
    friend bool operator==(const BundleSettings&, const BundleSettings&) = default;
};

} // namespace trellis
