#pragma once

#include <memory>
#include <vector>

#include "framework/runtime/extension.hpp"

namespace trellis::gtk {

class Application;

// The framework's own facilities besides "event", registered before the application's extensions.
std::vector<std::unique_ptr<Extension>> make_builtin_facilities(Application& application);

} // namespace trellis::gtk
