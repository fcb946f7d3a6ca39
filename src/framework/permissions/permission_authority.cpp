/*
 * Decides whether a call is admitted by testing the caller against the denial table first and then
 * the grant table, both filed by command key. Every entry goes through the same test: the
 * execution context must fit the origin, then a webview pattern or a window pattern must fit the
 * label. The returned pointers point into the authority's own resolved tables.
 */
#include "framework/permissions/permission_authority.hpp"

#include <algorithm>
#include <utility>

namespace trellis {
namespace {

// A local grant admits only local callers, and a remote grant admits only remote callers whose URL
// matches.
bool context_matches(const ExecutionContext& context, CallerOrigin origin) {
    if (std::holds_alternative<LocalExecution>(context)) {
        return origin.is_local();
    }
    // The is_local check comes first so that a remote pattern never meets the empty string that
    // remote_url() gives for a local caller.
    return !origin.is_local() && std::get<RemoteExecution>(context).url.matches(origin.remote_url());
}

// An empty pattern list matches nothing, so a grant with no webview patterns depends on its window
// patterns alone.
bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns,
                               [label](const GlobPattern& pattern) { return pattern.matches(label); });
}

bool grant_matches(const GrantedCommand& grant, std::string_view window_label, std::string_view webview_label,
                   CallerOrigin origin) {
    // For example, a grant with windows ["main"] and no webviews admits webview "panel" hosted by
    // window "main".
    return context_matches(grant.context, origin) &&
           (any_matches(grant.webviews, webview_label) || any_matches(grant.windows, window_label));
}

std::vector<const GrantedCommand*> matching_grants(const CommandGrantTable& table,
                                                   std::string_view command_key,
                                                   std::string_view window_label,
                                                   std::string_view webview_label, CallerOrigin origin) {
    std::vector<const GrantedCommand*> matches;
    const auto found = table.find(command_key);
    // An unknown key yields no matches: no denial in the denial table, and a refusal in the grant
    // table.
    if (found == table.end()) {
        return matches;
    }
    for (const auto& grant : found->second) {
        if (grant_matches(grant, window_label, webview_label, origin)) {
            matches.push_back(&grant);
        }
    }
    return matches;
}

} // namespace

PermissionAuthority::PermissionAuthority(ManifestMap manifests, ResolvedPermissions resolved)
    : m_manifests{std::move(manifests)}, m_resolved{std::move(resolved)} {}

std::vector<const GrantedCommand*> PermissionAuthority::admitting_grants(std::string_view command_key,
                                                                         std::string_view window_label,
                                                                         std::string_view webview_label,
                                                                         CallerOrigin origin) const {
    // One matching denial is enough to refuse, even when grants would also match.
    if (!matching_grants(m_resolved.denials, command_key, window_label, webview_label, origin).empty()) {
        return {};
    }
    return matching_grants(m_resolved.grants, command_key, window_label, webview_label, origin);
}

} // namespace trellis
