#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/runtime/extension.hpp"

namespace trellis {

struct DeepLinkSettings {
    std::vector<std::string> desktop_schemes; // lower case
};

// Reads the "deep-link" settings entry: {"desktop": {"schemes": [...]}, "mobile": [...]}; null means none.
[[nodiscard]] std::expected<DeepLinkSettings, std::string>
read_deep_link_settings(const nlohmann::json& entry);

// The first of `arguments` that is a URL with one of `schemes`, as given.
std::optional<std::string> find_deep_link(std::span<const std::string> arguments,
                                          std::span<const std::string> schemes);

// The "deep-link" extension. `arguments` are the program's command-line arguments after the program name;
// "get_current" answers the deep link among them, or null. The scheme is never registered with the desktop.
std::unique_ptr<Extension> make_deep_link_extension(std::vector<std::string> arguments);

} // namespace trellis
