#pragma once

#include <memory>

#include "framework/runtime/extension.hpp"

namespace trellis::gtk {

class FacilityHost;

// The "window" facility: the pages' commands on the application's windows and the desktop's monitors.
std::unique_ptr<Extension> make_window_facility(FacilityHost& host);

} // namespace trellis::gtk
