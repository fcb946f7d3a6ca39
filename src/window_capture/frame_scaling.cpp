/*
 * Converts a captured frame of packed 2- to 4-byte pixels into 8-bit RGBA, shrinking it by
 * nearest-neighbour sampling so its longer side fits max_capture_side. FrameScaler works out once
 * the source byte offset of each output column, the source row of each output row and a lookup
 * table for each channel. scale_row then fills one output row from these. Callers must check
 * is_complete and is_supported first, as scale_frame_to_rgba does.
 */
#include "window_capture/frame_scaling.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace varnu::window_capture {
namespace {

// Float to unsigned 64-bit with saturation: negative or NaN gives 0, too large gives the maximum.
std::uint64_t saturating_to_u64(double value) {
    // Written as a negated comparison so that NaN, for which every comparison is false, also gives
    // 0.
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(value);
}

std::uint64_t scaled_size(std::uint32_t size, double scale) {
    // Rounded to nearest and kept at least 1: a side of 3 at scale 0.1 rounds to 0 and still
    // yields one pixel.
    return std::max<std::uint64_t>(saturating_to_u64(std::round(static_cast<double>(size) * scale)), 1);
}

// The source index of every output index along one axis: trunc(i / scale), capped at the last source index.
template <typename Index>
std::vector<Index> source_indices(std::uint64_t output_size, std::uint32_t source_size, double scale,
                                  Index step) {
    std::vector<Index> indices(output_size);
    const std::uint64_t last = source_size - 1;
    for (std::uint64_t i = 0; i < output_size; ++i) {
        // Needs a source_size of at least 1, which is_complete ensures. For example, 8 source
        // pixels of 4 bytes at scale 0.5 give offsets 0, 8, 16 and 24. The cap keeps a rounded-up
        // output count from sampling past the last source pixel.
        indices[i] =
            static_cast<Index>(std::min(saturating_to_u64(static_cast<double>(i) / scale), last)) * step;
    }
    return indices;
}

double scale_of(const FrameView& frame) {
    const double quotient = static_cast<double>(max_capture_side) / std::max(frame.width, frame.height);
    return quotient < 1.0 ? quotient : 1.0;
}

bool is_bit_run(std::uint32_t mask, std::uint32_t pixel_bits) {
    if (mask == 0) {
        return false;
    }
    const int width = std::popcount(mask);
    // The mask must be one unbroken run of at most 16 bits lying within the pixel. 0xF800 in a
    // 2-byte pixel passes (16 leading + 5 set + 11 trailing = 32), while 0x0101 fails. The 16-bit
    // cap limits each channel table to 65536 entries.
    return width <= 16 && std::countl_zero(mask) + width + std::countr_zero(mask) == 32 &&
           32 - std::countl_zero(mask) <= static_cast<int>(pixel_bits);
}

} // namespace

bool PixelFormat::is_supported() const {
    const std::uint32_t bits = bytes_per_pixel * 8;
    return bytes_per_pixel >= 2 && bytes_per_pixel <= 4 && is_bit_run(red_mask, bits) &&
           is_bit_run(green_mask, bits) && is_bit_run(blue_mask, bits);
}

bool FrameView::is_complete() const {
    const std::uint32_t pixel_bytes = format.bytes_per_pixel;
    if (width == 0 || height == 0 || pixel_bytes == 0 || row_pitch / pixel_bytes < width) {
        return false;
    }
    // Only the last row needs just its pixels rather than a whole pitch: width 10, height 3, 4
    // bytes per pixel and pitch 48 need 48 × 2 + 40 = 136 bytes.
    const std::uint64_t needed = std::uint64_t{row_pitch} * (height - 1) + std::uint64_t{width} * pixel_bytes;
    return bytes.size() >= needed;
}

FrameScaler::Channel FrameScaler::channel_of(std::uint32_t mask) {
    Channel channel{mask, std::countr_zero(mask), {}};
    const std::uint32_t maximum = mask >> channel.shift;
    channel.to_8_bits.resize(std::size_t{maximum} + 1);
    for (std::uint32_t value = 0; value <= maximum; ++value) {
        // Rounds to the nearest 8-bit value. With a 5-bit channel (maximum 31), 16 maps to (4080 +
        // 15) / 31 = 132 and 31 maps to 255. Needs a non-zero mask, which is_supported guarantees.
        channel.to_8_bits[value] = static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
    }
    return channel;
}

FrameScaler::FrameScaler(const FrameView& frame)
    : m_frame(frame), m_is_bgra(frame.format == PixelFormat{}), m_red(channel_of(frame.format.red_mask)),
      m_green(channel_of(frame.format.green_mask)), m_blue(channel_of(frame.format.blue_mask)) {
    const double scale = scale_of(frame);
    // Columns are the same for every row, so their source offsets are worked out once.
    m_columns = source_indices<std::size_t>(scaled_size(frame.width, scale), frame.width, scale,
                                            frame.format.bytes_per_pixel);
    m_rows = source_indices<std::uint32_t>(scaled_size(frame.height, scale), frame.height, scale, 1);
    // At scale 1 each column and row maps to itself, which lets scale_row walk the source pixels
    // directly.
    m_scaled = scale < 1.0;
}

std::uint32_t FrameScaler::pixel_at(const std::uint8_t* bytes) const {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < m_frame.format.bytes_per_pixel; ++i) {
        const std::uint32_t shift =
            m_frame.format.big_endian ? (m_frame.format.bytes_per_pixel - 1 - i) * 8 : i * 8;
        value |= std::uint32_t{bytes[i]} << shift;
    }
    return value;
}

void FrameScaler::scale_row(std::uint32_t y, std::uint8_t* rgba) const {
    // y must be below height(), and rgba must hold width() × 4 bytes.
    const std::uint8_t* source_row = m_frame.bytes.data() + std::size_t{m_rows[y]} * m_frame.row_pitch;
    if (m_is_bgra && !m_scaled) {
        // Every source pixel in order, a 32-bit word at a time, with the width in a local: a loop the
        // compiler can vectorise.
        const std::uint32_t width = m_frame.width;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t bgra = 0;
            std::memcpy(&bgra, source_row + std::size_t{x} * 4, 4);
            // On a little-endian host the loaded word holds B, G, R, A from its lowest byte up.
            // Swapping the lowest and third bytes and setting the top byte stores R, G, B, 255.
            const std::uint32_t rgba_word =
                ((bgra >> 16) & 0xFF) | (bgra & 0xFF00) | ((bgra & 0xFF) << 16) | 0xFF000000;
            std::memcpy(rgba + std::size_t{x} * 4, &rgba_word, 4);
        }
        return;
    }
    if (m_is_bgra) {
        for (const std::size_t offset : m_columns) {
            const std::uint8_t* bgra = source_row + offset;
            rgba[0] = bgra[2];
            rgba[1] = bgra[1];
            rgba[2] = bgra[0];
            rgba[3] = 255;
            rgba += 4;
        }
        return;
    }
    for (const std::size_t offset : m_columns) {
        const std::uint32_t pixel = pixel_at(source_row + offset);
        rgba[0] = m_red.to_8_bits[(pixel & m_red.mask) >> m_red.shift];
        rgba[1] = m_green.to_8_bits[(pixel & m_green.mask) >> m_green.shift];
        rgba[2] = m_blue.to_8_bits[(pixel & m_blue.mask) >> m_blue.shift];
        rgba[3] = 255;
        rgba += 4;
    }
}

RgbaImage scale_frame_to_rgba(const FrameView& frame) {
    if (!frame.is_complete() || !frame.format.is_supported()) {
        return {};
    }
    const FrameScaler scaler{frame};
    const std::size_t row_bytes = std::size_t{scaler.width()} * 4;
    RgbaImage image{scaler.width(), scaler.height(), std::vector<std::uint8_t>(row_bytes * scaler.height())};
    for (std::uint32_t y = 0; y < scaler.height(); ++y) {
        scaler.scale_row(y, image.pixels.data() + y * row_bytes);
    }
    return image;
}

} // namespace varnu::window_capture
