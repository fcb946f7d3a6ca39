#pragma once

#include <optional>
#include <string>

#include "framework/settings/app_settings.hpp"
#include "framework/settings/build_settings.hpp"
#include "framework/settings/bundle_settings.hpp"
#include "framework/settings/facility_settings.hpp"

namespace trellis {

// The application's configuration as compiled in.
struct CompiledConfig {
    std::string identifier; // reverse-domain form; names the application's data folders
    std::optional<std::string> product_name;
    std::optional<std::string> main_binary_name;
    std::optional<std::string> version; // kept as text; the package identity holds the parsed version
    std::optional<std::string> schema;  // location of a schema for the configuration's source
    AppSettings app;
    BuildSettings build;
    BundleSettings bundle;
    FacilitySettings facilities;
    friend bool operator==(const CompiledConfig&, const CompiledConfig&) = default;
};

} // namespace trellis
