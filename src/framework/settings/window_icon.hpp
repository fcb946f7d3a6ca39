#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

namespace trellis {

// An image of 8-bit red, green, blue and opacity channels, rows top to bottom. The pixels live in
// read-only data; the icon only refers to them.
struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;

    friend bool operator==(const WindowIcon& left, const WindowIcon& right) {
        return left.width == right.width && left.height == right.height &&
               std::ranges::equal(left.rgba, right.rgba);
    }
};

} // namespace trellis
