#pragma once

#include <expected>
#include <string>

#include "framework/runtime/invoke_call.hpp"

namespace trellis::gtk {

class FacilityHost;

// Opens the window that a page asks for ("plugin:window|create", "plugin:webview|create_webview_window").
// Its label is never one of the configured windows', so the grants, which name those labels, give its
// pages no facility command.
[[nodiscard]] std::expected<void, std::string> open_requested_window(FacilityHost& host,
                                                                     const InvokeCall& call);

} // namespace trellis::gtk
