#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace trellis {

// What the base directories are made of: the environment (only absolute values count, as the XDG base
// directory rules say) and the application's identifier.
struct DirectoryEnvironment {
    std::optional<std::string> home;        // $HOME
    std::optional<std::string> data_home;   // $XDG_DATA_HOME
    std::optional<std::string> config_home; // $XDG_CONFIG_HOME
    std::optional<std::string> cache_home;  // $XDG_CACHE_HOME
    std::optional<std::string> runtime_dir; // $XDG_RUNTIME_DIR
    std::optional<std::string> temp_dir;    // $TMPDIR
    std::string identifier;                 // names the application's own folders

    // The process's environment.
    static DirectoryEnvironment current(std::string identifier);
};

// The absolute path of a base directory by name ("home", "data", "localData", "config", "cache", "runtime",
// "temp", "appData", "appLocalData", "appConfig", "appCache", "appLog"); an error for an unknown name or a
// directory the environment does not give.
[[nodiscard]] std::expected<std::string, std::string> base_directory(std::string_view name,
                                                                     const DirectoryEnvironment& env);

// `relative` inside the base directory `name`: it must be relative and may not climb out with "..".
[[nodiscard]] std::expected<std::string, std::string>
resolve_in_directory(std::string_view name, std::string_view relative, const DirectoryEnvironment& env);

} // namespace trellis
