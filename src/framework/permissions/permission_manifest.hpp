#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trellis {

enum class TargetPlatform { windows, linux_desktop, macos, android, ios };

// A JSON-like value that narrows what a permission allows.
using ScopeValue = nlohmann::json;

// One permission: the commands it allows and denies.
struct PermissionDefinition {
    std::string identifier;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::string> description;
    std::optional<std::vector<ScopeValue>> allowed_scope;
    std::optional<std::vector<ScopeValue>> denied_scope;
    std::optional<std::vector<TargetPlatform>> platforms;
    std::optional<std::uint64_t> version; // never zero when present
    friend bool operator==(const PermissionDefinition&, const PermissionDefinition&) = default;
};

// A named list of permission references: a bare identifier names a definition of the same manifest,
// "facility:identifier" one of another manifest (see split_permission_reference).
struct PermissionGroup {
    std::string identifier;
    std::string description;
    std::vector<std::string> members; // order is part of the data
    friend bool operator==(const PermissionGroup&, const PermissionGroup&) = default;
};

// The permissions of one facility. Maps iterate in byte order of their keys.
struct PermissionManifest {
    std::optional<PermissionGroup> default_group;
    std::optional<nlohmann::json> scope_schema;
    std::map<std::string, PermissionDefinition, std::less<>> permissions;
    std::map<std::string, PermissionGroup, std::less<>> named_groups;

    // A facility's manifest by the identifier rule: for every command an "allow-" definition allowing just it
    // and a "deny-" definition denying just it; a default group "default" with an empty description and
    // `default_members` in their order.
    static PermissionManifest for_commands(std::span<const std::string_view> commands,
                                           std::span<const std::string_view> default_members);

    const PermissionDefinition* find_permission(std::string_view identifier) const;

    friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

// Manifests by facility name ("core", "core:window", "deep-link", ...).
using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

// "allow-" and "deny-" followed by the command name with each underscore written as a hyphen.
std::string allow_identifier(std::string_view command);
std::string deny_identifier(std::string_view command);

// A group member split at its last colon: facility names may hold colons themselves, so
// "core:window:default" names "default" of "core:window". A bare identifier has an empty facility.
struct PermissionReference {
    std::string_view facility;
    std::string_view identifier;
};
PermissionReference split_permission_reference(std::string_view reference);

} // namespace trellis
