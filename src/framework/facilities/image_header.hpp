#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "framework/facilities/image.hpp"

namespace trellis {

// What an encoded image says about itself before any pixel is decoded.
struct ImageHeader {
    ImageFormat format;
    std::uint32_t width;
    std::uint32_t height;

    friend bool operator==(const ImageHeader&, const ImageHeader&) = default;
};

// Reads the format and the dimensions the decoder would use: a PNG's IHDR chunk, a JPEG's first frame header
// (SOFn, found by walking the segments as the decoder does). Reads only the bytes it needs; allocates
// nothing. Errors: "not an image: …" for other data, "not a valid png image: …" / "not a valid jpeg
// image: …" for a header that is missing, cut short or names no size.
[[nodiscard]] std::expected<ImageHeader, std::string> read_image_header(std::span<const std::uint8_t> bytes);

} // namespace trellis
