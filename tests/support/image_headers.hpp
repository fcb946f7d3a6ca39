#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace trellis::testing {

// A PNG signature and a first chunk of `type` and `length` holding a width and a height, then the rest of an
// IHDR (depth 8, RGBA) and a CRC of zeros: the header reader needs no more.
inline std::vector<std::uint8_t> png_first_chunk(std::uint32_t length, std::string_view type,
                                                 std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto put = [&bytes](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    put(length);
    bytes.insert(bytes.end(), type.begin(), type.end());
    put(width);
    put(height);
    bytes.insert(bytes.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return bytes;
}

// A JPEG frame header segment (SOFn `marker`) for `width` × `height`, one component.
inline std::vector<std::uint8_t> jpeg_frame(std::uint8_t marker, std::uint16_t width, std::uint16_t height) {
    return {0xff,
            marker,
            0,
            11,
            8,
            static_cast<std::uint8_t>(height >> 8),
            static_cast<std::uint8_t>(height),
            static_cast<std::uint8_t>(width >> 8),
            static_cast<std::uint8_t>(width),
            1,
            1,
            0x11,
            0};
}

} // namespace trellis::testing
