#pragma once

#include <expected>
#include <functional>
#include <string>

#include <gio/gio.h>

#include "framework/glib/gobject_ptr.hpp"
#include "framework/runtime/app_handle.hpp"
#include "framework/runtime/invoke_call.hpp"

namespace trellis::gtk {

using ArgumentsReady = std::move_only_function<void(std::expected<InvokeArgs, std::string>)>;

// Reads an admitted call's body (absent: no body) and decodes it as the call's arguments, without holding up
// the UI thread: a body that ends within its first 64 KiB is decoded at once, a larger one is read and
// decoded on a worker of `app`. `ready` runs on the main thread, once; the stream is released there too.
// Main thread only.
void read_arguments(glib::GObjectPtr<GInputStream> body, std::string content_type, const AppHandle& app,
                    ArgumentsReady ready);

} // namespace trellis::gtk
