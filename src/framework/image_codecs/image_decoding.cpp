/*
 * Dispatches to the PNG decoder when the header's format is png, and to the JPEG decoder for every
 * other format.
 */
#include "framework/image_codecs/image_decoding.hpp"

namespace trellis {

std::expected<std::shared_ptr<Image>, std::string> decode_image(std::span<const std::uint8_t> bytes,
                                                                const ImageHeader& header) {
    return header.format == ImageFormat::png ? decode_png(bytes, header) : decode_jpeg(bytes, header);
}

} // namespace trellis
