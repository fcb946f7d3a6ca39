#pragma once

#include <memory>

#include "framework/runtime/extension.hpp"

namespace trellis::gtk {

class Application;

// The "webview" facility: the pages' commands on the webviews (one per window, labelled like it).
std::unique_ptr<Extension> make_webview_facility(Application& application);

} // namespace trellis::gtk
