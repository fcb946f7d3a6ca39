#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/values/glob_pattern.hpp"

namespace trellis {

// The grant holds for pages of the application's own (local) origin.
struct LocalExecution {
    friend bool operator==(const LocalExecution&, const LocalExecution&) = default;
};
// The grant holds for remote pages whose URL `url` matches.
struct RemoteExecution {
    GlobPattern url;
    friend bool operator==(const RemoteExecution&, const RemoteExecution&) = default;
};
using ExecutionContext = std::variant<LocalExecution, RemoteExecution>;

// One grant of one command: which pages, in which windows or webviews, may call it.
struct GrantedCommand {
    ExecutionContext context;
    std::vector<GlobPattern> windows;  // over the hosting window's label
    std::vector<GlobPattern> webviews; // over the calling webview's label
    std::optional<std::uint64_t> scope_id;
    friend bool operator==(const GrantedCommand&, const GrantedCommand&) = default;
};

// Grants by command key ("plugin:window|close"), keys in byte order; every list holds at least one grant.
using CommandGrantTable = std::map<std::string, std::vector<GrantedCommand>, std::less<>>;

// "plugin:" + the facility name without a leading "core:" + "|" + the command name.
std::string command_key(std::string_view facility, std::string_view command);

struct ScopeRecord {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
    friend bool operator==(const ScopeRecord&, const ScopeRecord&) = default;
};

// A capability set resolved to tables, ready for the PermissionAuthority.
struct ResolvedPermissions {
    CommandGrantTable grants;
    CommandGrantTable denials; // consulted before the grants
    std::map<std::uint64_t, ScopeRecord> command_scopes;
    std::map<std::string, ScopeRecord, std::less<>> global_scopes;
    // Whether command names without "plugin:" (the application's own commands) need grants too.
    bool gate_application_commands = false;
    friend bool operator==(const ResolvedPermissions&, const ResolvedPermissions&) = default;
};

} // namespace trellis
