#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace varnu::window_capture {

// A captured frame as it sits in readable memory: rows top to bottom, `row_pitch` bytes apart, 4 bytes
// per pixel in the order blue, green, red, alpha.
struct FrameView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t row_pitch = 0;
    std::span<const std::uint8_t> bytes;

    // Non-empty, and every pixel the rows claim lies inside `bytes`.
    bool is_complete() const;
};

// Tightly packed RGBA rows, alpha 255 everywhere.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

inline constexpr std::uint32_t max_capture_side = 2560;

// Nearest-neighbour scaling to at most `max_capture_side` on the long side (never enlarging) while
// converting BGRA to RGBA. The frame must be complete; an incomplete one gives an empty image.
RgbaImage scale_frame_to_rgba(const FrameView& frame);

} // namespace varnu::window_capture
