#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "framework/extension.hpp"
#include "framework/image.hpp"
#include "framework/resource_table.hpp"

namespace trellis {

// Decodes an encoded image of a known format to RGBA; the toolkit supplies it.
using ImageDecoder = std::function<std::expected<std::shared_ptr<Image>, std::string>(
    std::span<const std::uint8_t>, ImageFormat)>;

// The "image" facility: "new" (RGBA pixels), "from_bytes" (PNG or JPEG), "from_path" (a PNG or JPEG file),
// "rgba" and "size". Images live in `resources` under the calling webview.
std::unique_ptr<Extension> make_image_extension(std::shared_ptr<ResourceTable> resources,
                                                ImageDecoder decode);

} // namespace trellis
