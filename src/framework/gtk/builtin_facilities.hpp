#pragma once

#include <memory>
#include <vector>

#include "framework/runtime/extension.hpp"

namespace trellis::gtk {

class FacilityHost;

// The framework's own facilities besides "event", registered before the application's extensions.
std::vector<std::unique_ptr<Extension>> make_builtin_facilities(FacilityHost& host);

} // namespace trellis::gtk
