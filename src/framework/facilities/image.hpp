#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "framework/facilities/resource_table.hpp"

namespace trellis {

// Decoded pixels: 8-bit RGBA, rows top to bottom, no padding.
struct Image final : Resource {
    Image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba)
        : width{width}, height{height}, rgba{std::move(rgba)} {}

    std::uint64_t held_bytes() const override { return rgba.size(); }

    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint8_t> rgba;
};

// Images larger than this are refused before their pixels are allocated (a few bytes of PNG can claim a
// huge picture).
inline constexpr std::uint64_t max_image_pixels = 4096ull * 4096ull;

enum class ImageFormat { png, jpeg };

// The format announced by the file's signature; nothing for anything else.
std::optional<ImageFormat> detect_image_format(std::span<const std::uint8_t> bytes);

} // namespace trellis
