#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "framework/facilities/image.hpp"
#include "framework/facilities/image_header.hpp"

namespace trellis {

// Decoders to 8-bit RGBA. Each takes the header `read_image_header` read from the same bytes and refuses a
// picture its library sees at another size, before allocating its pixels, so a size check made on the
// header holds. A decode that does not reach the end of the image (data cut short, image data missing) is
// an error: "not a valid png image: …" / "not a valid jpeg image: …".
[[nodiscard]] std::expected<std::shared_ptr<Image>, std::string>
decode_png(std::span<const std::uint8_t> bytes, const ImageHeader& header);
[[nodiscard]] std::expected<std::shared_ptr<Image>, std::string>
decode_jpeg(std::span<const std::uint8_t> bytes, const ImageHeader& header);

// The decoder of the header's format.
[[nodiscard]] std::expected<std::shared_ptr<Image>, std::string>
decode_image(std::span<const std::uint8_t> bytes, const ImageHeader& header);

} // namespace trellis
