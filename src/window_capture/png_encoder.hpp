#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace varnu::window_capture {

// zlib level used for captures: the fastest level keeps a full-HD capture well inside its time budget,
// and higher levels shrink screen content only a little.
inline constexpr int capture_png_compression_level = 1;

// An 8-bit RGBA PNG (no interlacing, no ancillary chunks, Sub filter on every row) of tightly packed
// rows. Answers the encoder's own description of what it refused.
std::expected<std::vector<std::uint8_t>, std::string>
encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
           int compression_level = capture_png_compression_level);

} // namespace varnu::window_capture
