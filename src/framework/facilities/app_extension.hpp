#pragma once

#include <memory>
#include <string>

#include "framework/runtime/extension.hpp"

namespace trellis {

// What the app facility tells pages about the application.
struct AppInfo {
    std::string name;
    std::string identifier;
    std::string version;
};

// The "app" facility: "version", "name", "identifier", "trellis_version", "bundle_type" (null: the build
// is not a package), and "register_listener"/"remove_listener", which refuse every event because the
// desktop sends the application no app events.
std::unique_ptr<Extension> make_app_extension(AppInfo info);

} // namespace trellis
