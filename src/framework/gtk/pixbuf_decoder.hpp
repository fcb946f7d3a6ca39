#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "framework/image.hpp"

namespace trellis::gtk {

// Decodes PNG or JPEG bytes with gdk-pixbuf to RGBA. Pictures above `max_image_pixels` are refused before
// their pixels are allocated.
std::expected<std::shared_ptr<Image>, std::string> decode_with_pixbuf(std::span<const std::uint8_t> bytes,
                                                                      ImageFormat format);

} // namespace trellis::gtk
