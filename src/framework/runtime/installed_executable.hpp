#pragma once

#include <filesystem>

namespace trellis {

// The path this program was started from: what /proc/self/exe links to, without the " (deleted)" that the
// kernel adds once the file there has been replaced or removed. Read it once at start-up: an update replaces
// the file, and the path still names the installed program afterwards. Empty when it cannot be told.
std::filesystem::path installed_executable();

} // namespace trellis
