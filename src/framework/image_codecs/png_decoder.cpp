#include <png.h>

#include "framework/image_codecs/image_decoding.hpp"

namespace trellis {
namespace {

// Frees what libpng holds for an image, whatever way the decode ends.
struct PngImage {
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;

    png_image image{};
};

std::unexpected<std::string> invalid(std::string_view reason) {
    return std::unexpected{"not a valid png image: " + std::string{reason}};
}

} // namespace

std::expected<std::shared_ptr<Image>, std::string> decode_png(std::span<const std::uint8_t> bytes,
                                                              const ImageHeader& header) {
    PngImage png;
    auto& image = png.image;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        return invalid(image.message);
    }
    if (image.width != header.width || image.height != header.height) {
        return invalid("the decoder reads another size than the image header");
    }
    image.format = PNG_FORMAT_RGBA;
    // 16-bit samples are scaled as they stand, as for 8-bit ones, not taken as linear light.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    // Fails when the image data ends before the last row: no row is filled in.
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
        return invalid(image.message);
    }
    return std::make_shared<Image>(header.width, header.height, std::move(rgba));
}

} // namespace trellis
