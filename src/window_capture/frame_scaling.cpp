#include "window_capture/frame_scaling.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace varnu::window_capture {
namespace {

// Float to unsigned 64-bit with saturation: negative or NaN gives 0, too large gives the maximum.
std::uint64_t saturating_to_u64(double value) {
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(value);
}

std::uint64_t scaled_size(std::uint32_t size, double scale) {
    return std::max<std::uint64_t>(saturating_to_u64(std::round(static_cast<double>(size) * scale)), 1);
}

// The source index of every output index along one axis: trunc(i / scale), capped at the last source index.
std::vector<std::uint32_t> source_indices(std::uint64_t output_size, std::uint32_t source_size,
                                          double scale) {
    std::vector<std::uint32_t> indices(output_size);
    const std::uint64_t last = source_size - 1;
    for (std::uint64_t i = 0; i < output_size; ++i) {
        indices[i] =
            static_cast<std::uint32_t>(std::min(saturating_to_u64(static_cast<double>(i) / scale), last));
    }
    return indices;
}

} // namespace

bool FrameView::is_complete() const {
    if (width == 0 || height == 0 || row_pitch / 4 < width) {
        return false;
    }
    const std::uint64_t needed = std::uint64_t{row_pitch} * (height - 1) + std::uint64_t{width} * 4;
    return bytes.size() >= needed;
}

RgbaImage scale_frame_to_rgba(const FrameView& frame) {
    if (!frame.is_complete()) {
        return {};
    }
    const double quotient = static_cast<double>(max_capture_side) / std::max(frame.width, frame.height);
    const double scale = quotient < 1.0 ? quotient : 1.0;
    const std::uint64_t out_w = scaled_size(frame.width, scale);
    const std::uint64_t out_h = scaled_size(frame.height, scale);

    // Columns are the same for every row, so their source offsets are worked out once.
    const auto columns = source_indices(out_w, frame.width, scale);
    const auto rows = source_indices(out_h, frame.height, scale);

    RgbaImage image{static_cast<std::uint32_t>(out_w), static_cast<std::uint32_t>(out_h),
                    std::vector<std::uint8_t>(out_w * out_h * 4)};
    std::uint8_t* out = image.pixels.data();
    for (const std::uint32_t sy : rows) {
        const std::uint8_t* source_row = frame.bytes.data() + std::size_t{sy} * frame.row_pitch;
        for (const std::uint32_t sx : columns) {
            const std::uint8_t* bgra = source_row + std::size_t{sx} * 4;
            out[0] = bgra[2];
            out[1] = bgra[1];
            out[2] = bgra[0];
            out[3] = 255;
            out += 4;
        }
    }
    return image;
}

} // namespace varnu::window_capture
