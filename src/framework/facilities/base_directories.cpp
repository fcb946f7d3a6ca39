/*
 * Resolves named base directories to absolute paths from a snapshot of the environment. current()
 * reads the variables once. base_directory takes an XDG variable when it is absolute, otherwise a
 * folder under $HOME, and for the app* names appends the application identifier.
 * resolve_in_directory adds a relative path after refusing absolute paths and "..".
 */
#include "framework/facilities/base_directories.hpp"

#include <cstdlib>

#include "framework/facilities/path_operations.hpp"

namespace trellis {
namespace {

// Values that are unset, empty or not starting with '/' all count as absent.
std::optional<std::string> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::string{value};
}

// An absolute variable wins and is normalised. Otherwise the fallback is joined to home. Example:
// with XDG_DATA_HOME unset and HOME=/home/u, "data" is /home/u joined with .local/share. The error
// names variable_name.
std::expected<std::string, std::string> under_home(const DirectoryEnvironment& env,
                                                   const std::optional<std::string>& variable,
                                                   std::string_view fallback,
                                                   std::string_view variable_name) {
    // The check is repeated because a DirectoryEnvironment can be built by hand rather than by
    // current().
    if (variable && is_absolute_path(*variable)) {
        return normalize_path(*variable);
    }
    if (!env.home || !is_absolute_path(*env.home)) {
        return std::unexpected{"cannot find the " + std::string{variable_name} +
                               " directory: neither it nor $HOME is set to an absolute path"};
    }
    return join_paths({*env.home, std::string{fallback}});
}

std::expected<std::string, std::string> with_identifier(std::expected<std::string, std::string> base,
                                                        const DirectoryEnvironment& env,
                                                        std::string_view tail = {}) {
    // An error from the base is passed on first, so a missing home is reported before a missing
    // identifier.
    if (!base) {
        return base;
    }
    // An empty identifier is an error, so the application's folder never falls back to the shared
    // base itself.
    if (env.identifier.empty()) {
        return std::unexpected{std::string{"the application has no identifier"}};
    }
    return join_paths({*base, env.identifier, std::string{tail}});
}

} // namespace

DirectoryEnvironment DirectoryEnvironment::current(std::string identifier) {
    return DirectoryEnvironment{
        .home = absolute_variable("HOME"),
        .data_home = absolute_variable("XDG_DATA_HOME"),
        .config_home = absolute_variable("XDG_CONFIG_HOME"),
        .cache_home = absolute_variable("XDG_CACHE_HOME"),
        .runtime_dir = absolute_variable("XDG_RUNTIME_DIR"),
        .temp_dir = absolute_variable("TMPDIR"),
        .identifier = std::move(identifier),
    };
}

std::expected<std::string, std::string> base_directory(std::string_view name,
                                                       const DirectoryEnvironment& env) {
    // Lambdas defer the work so that only the requested directory is computed and only its errors
    // appear.
    const auto data = [&] { return under_home(env, env.data_home, ".local/share", "data"); };
    const auto config = [&] { return under_home(env, env.config_home, ".config", "config"); };
    const auto cache = [&] { return under_home(env, env.cache_home, ".cache", "cache"); };
    if (name == "home") {
        if (!env.home || !is_absolute_path(*env.home)) {
            return std::unexpected{
                std::string{"cannot find the home directory: $HOME is not an absolute path"}};
        }
        return normalize_path(*env.home);
    }
    // "data" and "localData" resolve alike, as do "appData" and "appLocalData" below.
    if (name == "data" || name == "localData") {
        return data();
    }
    if (name == "config") {
        return config();
    }
    if (name == "cache") {
        return cache();
    }
    if (name == "runtime") {
        if (!env.runtime_dir || !is_absolute_path(*env.runtime_dir)) {
            return std::unexpected{
                std::string{"cannot find the runtime directory: $XDG_RUNTIME_DIR is not an absolute path"}};
        }
        return normalize_path(*env.runtime_dir);
    }
    // temp never fails: without an absolute $TMPDIR it is "/tmp".
    if (name == "temp") {
        return env.temp_dir && is_absolute_path(*env.temp_dir) ? normalize_path(*env.temp_dir)
                                                               : std::string{"/tmp"};
    }
    if (name == "appData" || name == "appLocalData") {
        return with_identifier(data(), env);
    }
    if (name == "appConfig") {
        return with_identifier(config(), env);
    }
    if (name == "appCache") {
        return with_identifier(cache(), env);
    }
    // Example: with HOME=/home/u, no XDG_DATA_HOME and identifier "demo", this gives
    // /home/u/.local/share/demo/logs.
    if (name == "appLog") {
        return with_identifier(data(), env, "logs");
    }
    return std::unexpected{
        "unknown base directory \"" + std::string{name} +
        "\": expected one of home, data, localData, config, cache, runtime, temp, appData, "
        "appLocalData, appConfig, appCache, appLog"};
}

std::expected<std::string, std::string> resolve_in_directory(std::string_view name, std::string_view relative,
                                                             const DirectoryEnvironment& env) {
    auto base = base_directory(name, env);
    // An empty relative path yields the base directory itself, and a base error is passed on
    // unchanged.
    if (!base || relative.empty()) {
        return base;
    }
    if (is_absolute_path(relative)) {
        return std::unexpected{"the path must be relative to the directory, not absolute: " +
                               std::string{relative}};
    }
    // Joining happens only after both checks, so the result cannot name a path outside the base
    // through "..".
    if (has_parent_component(relative)) {
        return std::unexpected{"the path must stay inside the directory: \"..\" is not allowed: " +
                               std::string{relative}};
    }
    return join_paths({*base, std::string{relative}});
}

} // namespace trellis
