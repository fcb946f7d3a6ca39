#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace trellis::testing {

// A PNG of 8-bit RGBA pixels, made by hand so that tests control every chunk. `rgba` may hold fewer rows than
// `height` (or none): the image data then ends early while every chunk stays well formed.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba);

// Appends a PNG chunk: length, type, data and CRC.
void append_png_chunk(std::vector<std::uint8_t>& out, std::string_view type,
                      std::span<const std::uint8_t> data);

// A JPEG of 8-bit RGB pixels (`width` × `height` × 3), baseline or progressive.
std::vector<std::uint8_t> encode_jpeg(std::uint32_t width, std::uint32_t height,
                                      std::span<const std::uint8_t> rgb, bool progressive);

} // namespace trellis::testing
