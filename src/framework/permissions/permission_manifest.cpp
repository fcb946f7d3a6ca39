/*
 * Builds a facility's permission manifest from its command names, looks definitions up and splits
 * group members into facility and identifier. for_commands gives each command an allow and a deny
 * definition, named by allow_identifier and deny_identifier, and then sets the default group.
 * find_permission and split_permission_reference read the results without building new strings.
 */
#include "framework/permissions/permission_manifest.hpp"

#include <algorithm>

namespace trellis {
namespace {

// Only underscores change: "set_title" becomes "set-title".
std::string hyphenated(std::string_view command) {
    std::string name{command};
    std::ranges::replace(name, '_', '-');
    return name;
}

// Definitions of this rule carry nothing but their one command.
void add_definition(PermissionManifest& manifest, std::string identifier, std::vector<std::string> allowed,
                    std::vector<std::string> denied) {
    // The key is copied before the identifier is moved into the definition, so both hold the same
    // string.
    auto key = identifier;
    // A repeated identifier, such as from "set_title" and "set-title" both appearing in commands,
    // replaces the earlier definition.
    manifest.permissions.insert_or_assign(std::move(key), PermissionDefinition{
                                                              .identifier = std::move(identifier),
                                                              .allowed_commands = std::move(allowed),
                                                              .denied_commands = std::move(denied),
                                                              .description = std::nullopt,
                                                              .allowed_scope = std::nullopt,
                                                              .denied_scope = std::nullopt,
                                                              .platforms = std::nullopt,
                                                              .version = std::nullopt,
                                                          });
}

} // namespace

std::string allow_identifier(std::string_view command) {
    return "allow-" + hyphenated(command);
}
std::string deny_identifier(std::string_view command) {
    return "deny-" + hyphenated(command);
}

PermissionManifest PermissionManifest::for_commands(std::span<const std::string_view> commands,
                                                    std::span<const std::string_view> default_members) {
    PermissionManifest manifest;
    for (const auto command : commands) {
        // For example, "close" yields "allow-close", allowing close, and "deny-close", denying it.
        add_definition(manifest, allow_identifier(command), {std::string{command}}, {});
        add_definition(manifest, deny_identifier(command), {}, {std::string{command}});
    }
    // The group is set even when default_members is empty, and its members are not checked against
    // the definitions.
    manifest.default_group = PermissionGroup{
        .identifier = "default",
        .description = "",
        .members = {default_members.begin(), default_members.end()},
    };
    return manifest;
}

const PermissionDefinition* PermissionManifest::find_permission(std::string_view identifier) const {
    const auto found = permissions.find(identifier);
    // Returns nullptr when there is no such identifier; the pointer points into this manifest's
    // map.
    return found == permissions.end() ? nullptr : &found->second;
}

PermissionReference split_permission_reference(std::string_view reference) {
    // For example, "core:window:default" splits into "core:window" and "default", and "core:" into
    // "core" and an empty identifier. Both views point into reference.
    const auto colon = reference.rfind(':');
    if (colon == std::string_view::npos) {
        return {{}, reference};
    }
    return {reference.substr(0, colon), reference.substr(colon + 1)};
}

} // namespace trellis
