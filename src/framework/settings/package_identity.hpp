#pragma once

#include <string>
#include <string_view>

#include "framework/values/semantic_version.hpp"

namespace trellis {

// The application as a package; its version is what the application reports as its own.
struct PackageIdentity {
    std::string name;
    SemanticVersion version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
    friend bool operator==(const PackageIdentity&, const PackageIdentity&) = default;
};

} // namespace trellis
