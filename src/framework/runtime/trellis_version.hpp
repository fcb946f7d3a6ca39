#pragma once

#include <string_view>

namespace trellis {

// The framework's own version, which pages read with the app facility's "trellis_version".
inline constexpr std::string_view trellis_version = "1.0.0";

} // namespace trellis
