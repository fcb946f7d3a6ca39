#pragma once

#include <memory>

#include "framework/facilities/url_opener.hpp"
#include "framework/runtime/extension.hpp"

namespace trellis {

// The "shell" extension: registers a UrlOpener over `backend` as application state and answers the pages'
// "open" command with it.
std::unique_ptr<Extension> make_shell_extension(std::shared_ptr<UrlOpenerBackend> backend);

} // namespace trellis
