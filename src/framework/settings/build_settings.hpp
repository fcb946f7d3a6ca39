#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/values/url.hpp"

namespace trellis {

// A command the build tools run.
struct BuildCommand {
    std::string script;
    std::optional<std::filesystem::path> cwd;
    friend bool operator==(const BuildCommand&, const BuildCommand&) = default;
};

// Where the pages come from: a URL, a directory, or a list of files.
using FrontendLocation = std::variant<Url, std::filesystem::path, std::vector<std::filesystem::path>>;

// Read by the build tools; at run time only the two URLs matter.
struct BuildSettings {
    std::optional<std::string> runner;
    std::optional<Url> dev_url;
    std::optional<FrontendLocation> frontend;
    std::optional<BuildCommand> before_dev_command;
    std::optional<BuildCommand> before_build_command;
    std::optional<BuildCommand> before_bundle_command;
    std::optional<std::vector<std::string>> features;
    bool remove_unused_commands = false;
    std::vector<std::filesystem::path> additional_watch_folders;
    friend bool operator==(const BuildSettings&, const BuildSettings&) = default;
};

} // namespace trellis
