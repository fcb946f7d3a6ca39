#pragma once

#include "framework/runtime/app_handle.hpp"

namespace varnu {

// The setup hook: runs once after the configured windows exist. Never fails: a diagnostics set-up that fails
// costs one line on the standard error stream.
void setup_app(const trellis::AppHandle& app);

} // namespace varnu
