#pragma once

#include <memory>

#include "framework/runtime/extension.hpp"

namespace trellis::gtk {

class FacilityHost;

// The "webview" facility: the pages' commands on the webviews (one per window, labelled like it).
std::unique_ptr<Extension> make_webview_facility(FacilityHost& host);

} // namespace trellis::gtk
