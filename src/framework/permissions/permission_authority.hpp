#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "framework/permissions/command_grant_table.hpp"
#include "framework/permissions/permission_manifest.hpp"

namespace trellis {

// Where the document that makes a call comes from, as the engine reports it (never as the page claims).
class CallerOrigin {
public:
    // The application's own origin: its configured front-end origin.
    static constexpr CallerOrigin local() { return CallerOrigin{}; }
    // Any other origin; `url` is the calling document's URL and must outlive the query.
    static constexpr CallerOrigin remote(std::string_view url) { return CallerOrigin{url}; }

    constexpr bool is_local() const { return !m_remote_url; }
    constexpr std::string_view remote_url() const { return m_remote_url.value_or(std::string_view{}); }

private:
    constexpr CallerOrigin() = default;
    constexpr explicit CallerOrigin(std::string_view url) : m_remote_url{url} {}

    std::optional<std::string_view> m_remote_url;
};

// Decides which facility commands a page may call. Immutable once built, so it may be queried from any
// thread.
//
// The bridge asks for every command whose name begins with "plugin:":
//     if (!authority.allows(command, window_label, webview_label, trellis::CallerOrigin::local())) {
//         reject("Command " + command + " not allowed by ACL");
//     }
// Names without that prefix are the application's own commands: they are put to the query only when
// gates_application_commands() is true.
class PermissionAuthority {
public:
    PermissionAuthority(ManifestMap manifests, ResolvedPermissions resolved);

    // The grants of `command_key` that admit a call from a page of `origin` in the webview `webview_label`
    // hosted by the window `window_label`, in the order of the key's list; empty when the call is refused.
    // A matching entry of the denial table refuses the call outright. A grant admits when its context
    // matches the origin (local for a local origin; a remote grant's URL pattern for a remote origin) and
    // one of its webview patterns matches the webview label or, failing that, one of its window patterns
    // matches the window label.
    std::vector<const GrantedCommand*> admitting_grants(std::string_view command_key,
                                                        std::string_view window_label,
                                                        std::string_view webview_label,
                                                        CallerOrigin origin) const;

    bool allows(std::string_view command_key, std::string_view window_label, std::string_view webview_label,
                CallerOrigin origin) const {
        return !admitting_grants(command_key, window_label, webview_label, origin).empty();
    }

    bool gates_application_commands() const { return m_resolved.gate_application_commands; }

    const ManifestMap& manifests() const { return m_manifests; }
    const ResolvedPermissions& resolved() const { return m_resolved; }

    friend bool operator==(const PermissionAuthority&, const PermissionAuthority&) = default;

private:
    ManifestMap m_manifests;
    ResolvedPermissions m_resolved;
};

} // namespace trellis
