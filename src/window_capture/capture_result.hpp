#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace varnu::window_capture {

// The answer of a meeting window capture.
struct CaptureResult {
    std::string png;                 // base64 of the PNG file, "=" padded, no line breaks
    std::optional<double> non_black; // share of pixels with a channel above 8
};

// The share of RGBA pixels whose red, green or blue value exceeds 8; 0.0 for a buffer without a pixel.
double non_black_fraction(std::span<const std::uint8_t> rgba);

// The same measure taken a row at a time: the count of such pixels, then their share of all pixels.
std::size_t count_non_black(std::span<const std::uint8_t> rgba);
double non_black_share(std::size_t non_black, std::size_t pixel_count);

// {"png":…,"non_black":…} without whitespace; "non_black" is null when absent or not finite.
std::string capture_result_to_json(const CaptureResult& result);

} // namespace varnu::window_capture
