#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace varnu::testing {

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Decodes a PNG file to 8-bit RGBA with libpng; nothing when it is not a valid PNG.
std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> file);

// Reverses standard base64; nothing on a character outside the alphabet or a bad length.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

} // namespace varnu::testing
