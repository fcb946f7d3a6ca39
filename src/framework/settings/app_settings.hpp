#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/settings/window_definition.hpp"

namespace trellis {

// A content security policy: one policy text, or sources by directive name.
using ContentSecurityPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

// Paths allowed, and paths refused, through the asset protocol.
struct AllowDenyScope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    friend bool operator==(const AllowDenyScope&, const AllowDenyScope&) = default;
};

struct AssetProtocolSettings {
    std::variant<std::vector<std::string>, AllowDenyScope> scope; // a plain list means "allowed paths"
    bool enabled = false;
    friend bool operator==(const AssetProtocolSettings&, const AssetProtocolSettings&) = default;
};

// Pages' calls reach the command bridge directly.
struct DirectIpc {
    friend bool operator==(const DirectIpc&, const DirectIpc&) = default;
};
// Pages' calls pass through an isolation page served from `directory`.
struct IsolationIpc {
    std::filesystem::path directory;
    friend bool operator==(const IsolationIpc&, const IsolationIpc&) = default;
};
using IpcPattern = std::variant<DirectIpc, IsolationIpc>;

// A capability named by its identifier, defined elsewhere.
struct CapabilityReference {
    std::string identifier;
    friend bool operator==(const CapabilityReference&, const CapabilityReference&) = default;
};
// A capability written out in the configuration.
struct InlineCapability {
    std::string identifier;
    std::string description;
    bool local = true;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::vector<std::string> permissions;
    friend bool operator==(const InlineCapability&, const InlineCapability&) = default;
};
using CapabilityEntry = std::variant<CapabilityReference, InlineCapability>;

struct SecuritySettings {
    std::optional<ContentSecurityPolicy> csp;
    std::optional<ContentSecurityPolicy> dev_csp;
    bool freeze_prototype = false;
    // Stop adding the platform's hashes and nonces to a served page's policy: everywhere (true), nowhere
    // (false), or for the listed directives.
    std::variant<bool, std::vector<std::string>> disable_asset_csp_modification = false;
    AssetProtocolSettings asset_protocol;
    IpcPattern ipc_pattern;
    std::vector<CapabilityEntry> capabilities;
    std::optional<std::map<std::string, std::string>> headers; // response headers added to served pages
    friend bool operator==(const SecuritySettings&, const SecuritySettings&) = default;
};

struct TrayIconSettings {
    std::filesystem::path icon_path;
    std::optional<std::string> title;
    std::optional<std::string> tooltip;
    bool show_menu_on_left_click = true;
    friend bool operator==(const TrayIconSettings&, const TrayIconSettings&) = default;
};

struct AppSettings {
    std::vector<WindowDefinition> windows; // created in this order
    SecuritySettings security;
    std::optional<TrayIconSettings> tray_icon;
    bool macos_private_api = false;
    bool global_script_api = false; // pages get the page API scripts
    bool gtk_application_id = false;
    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

} // namespace trellis
