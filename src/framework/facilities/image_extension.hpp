#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "framework/facilities/image.hpp"
#include "framework/facilities/image_header.hpp"
#include "framework/facilities/resource_table.hpp"
#include "framework/runtime/extension.hpp"

namespace trellis {

// Decodes an encoded image whose header has been read and found small enough, to RGBA. Runs on a worker.
using ImageDecoder = std::function<std::expected<std::shared_ptr<Image>, std::string>(
    std::span<const std::uint8_t>, const ImageHeader&)>;

// Runs a task on the UI thread; callable from any thread.
using UiThreadPoster = std::function<void(std::move_only_function<void()>)>;

// The "image" facility: "new" (RGBA pixels), "from_bytes" (PNG or JPEG), "from_path" (a PNG or JPEG file),
// "rgba" (the pixels as raw bytes) and "size". Images live in `resources` under the calling webview. Reading,
// decoding and copying pixels run on the application's workers; only the table is touched on the UI thread,
// through `post_to_ui`.
std::unique_ptr<Extension> make_image_extension(std::shared_ptr<ResourceTable> resources, ImageDecoder decode,
                                                UiThreadPoster post_to_ui);

} // namespace trellis
