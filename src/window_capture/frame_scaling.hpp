#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varnu::window_capture {

// How a frame's pixels sit in memory: each pixel is one value of `bytes_per_pixel` bytes in the given byte
// order, and each colour takes the bits of its mask. The default is 4 bytes of blue, green, red and an
// unused byte.
struct PixelFormat {
    std::uint32_t bytes_per_pixel = 4;
    bool big_endian = false;
    std::uint32_t red_mask = 0xFF0000;
    std::uint32_t green_mask = 0x00FF00;
    std::uint32_t blue_mask = 0x0000FF;

    // 2, 3 or 4 bytes, and every mask one run of 1 to 16 bits inside the pixel.
    bool is_supported() const;
    friend bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

// A captured frame as it sits in readable memory: rows top to bottom, `row_pitch` bytes apart.
struct FrameView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t row_pitch = 0;
    std::span<const std::uint8_t> bytes;
    PixelFormat format{};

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
// converting to RGBA, one output row at a time, so that a row can go on to the encoder while it is warm.
// The frame must be complete and its format supported, and must outlive the scaler.
class FrameScaler {
public:
    explicit FrameScaler(const FrameView& frame);

    std::uint32_t width() const { return static_cast<std::uint32_t>(m_columns.size()); }
    std::uint32_t height() const { return static_cast<std::uint32_t>(m_rows.size()); }

    // Output row `y` into `rgba`, which holds width() × 4 bytes.
    void scale_row(std::uint32_t y, std::uint8_t* rgba) const;

private:
    struct Channel {
        std::uint32_t mask = 0;
        int shift = 0;
        std::vector<std::uint8_t> to_8_bits; // indexed by the channel's value
    };
    static Channel channel_of(std::uint32_t mask);
    std::uint32_t pixel_at(const std::uint8_t* bytes) const;

    FrameView m_frame;
    bool m_is_bgra;
    bool m_scaled = false;
    std::vector<std::size_t> m_columns; // byte offset of each output column's source pixel within a row
    std::vector<std::uint32_t> m_rows;  // source row of each output row
    Channel m_red;
    Channel m_green;
    Channel m_blue;
};

// The whole scaled image; an incomplete frame, or one of an unsupported format, gives an empty image.
RgbaImage scale_frame_to_rgba(const FrameView& frame);

} // namespace varnu::window_capture
