#pragma once

#include <memory>

#include "framework/runtime/extension.hpp"

namespace trellis {

// The "process" extension: the pages' "exit" ({"code": integer, default 0}) and "restart" commands.
std::unique_ptr<Extension> make_process_extension();

} // namespace trellis
