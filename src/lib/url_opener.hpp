#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "framework/runtime/app_handle.hpp"

namespace varnu {

// Opens an address with the desktop's default handler for its scheme.
using OpenUrl = std::function<std::expected<void, std::string>(std::string_view url)>;

// Opens through the application's URL opener (registered by the "shell" extension).
OpenUrl url_opener_of(const trellis::AppHandle& app);

} // namespace varnu
