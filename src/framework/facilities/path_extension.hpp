#pragma once

#include <memory>
#include <string>

#include "framework/runtime/extension.hpp"

namespace trellis {

// The "path" facility: the XDG base directories and the application's folders under `identifier`
// ("resolve_directory"), and lexical path operations ("join", "normalize", "resolve", "dirname",
// "basename", "extname", "is_absolute").
std::unique_ptr<Extension> make_path_extension(std::string identifier);

} // namespace trellis
