#pragma once

#include "framework/settings/application_context.hpp"
#include "framework/settings/asset_table.hpp"

namespace varnu::config {

// Builds the application's whole context from compiled-in constants; reads no file and no environment.
// Start-up calls it once. Throws std::runtime_error when a compiled-in constant does not parse (a URL, the
// version or a window-label pattern), which the constants of this build never do.
// Despite the name, no tool generates it: it and the tables it assembles are written by hand in config/
// (only the icon's pixels come from scripts/make-icons).
trellis::ApplicationContext generated_context(trellis::AssetTable assets = {});

} // namespace varnu::config
