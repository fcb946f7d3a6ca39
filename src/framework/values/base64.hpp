#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace trellis {

// Standard base64 (RFC 4648 alphabet) with "=" padding and no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);

} // namespace trellis
