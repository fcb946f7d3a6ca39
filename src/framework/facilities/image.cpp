/*
 * Identifies PNG and JPEG data from the fixed signature at the start of the bytes, reading nothing
 * past it.
 */
#include "framework/facilities/image.hpp"

#include <algorithm>
#include <array>

namespace trellis {

std::optional<ImageFormat> detect_image_format(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static constexpr std::array<std::uint8_t, 3> jpeg{0xff, 0xd8, 0xff};
    const auto starts_with = [&](std::span<const std::uint8_t> signature) {
        // Data shorter than a signature never matches, so std::equal never reads past the end.
        return bytes.size() >= signature.size() &&
               std::equal(signature.begin(), signature.end(), bytes.begin());
    };
    if (starts_with(png)) {
        return ImageFormat::png;
    }
    if (starts_with(jpeg)) {
        return ImageFormat::jpeg;
    }
    return std::nullopt;
}

} // namespace trellis
