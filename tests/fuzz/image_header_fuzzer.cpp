// Feeds arbitrary bytes to the image header reader, and to the decoders when the header names a small
// picture: nothing may crash, a header is never empty, and a decoded image is exactly the size its header
// said.
#include <cstddef>
#include <cstdint>
#include <span>

#include "framework/facilities/image_header.hpp"
#include "framework/image_codecs/image_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes{data, size};
    const auto header = trellis::read_image_header(bytes);
    if (!header) {
        return 0;
    }
    if (header->width == 0 || header->height == 0) {
        __builtin_trap();
    }
    // Small pictures only: the decoders' own cost is not what is fuzzed here.
    if (std::uint64_t{header->width} * header->height > 64 * 64) {
        return 0;
    }
    if (const auto image = trellis::decode_image(bytes, *header)) {
        const auto& decoded = **image;
        if (decoded.width != header->width || decoded.height != header->height ||
            decoded.rgba.size() != std::size_t{decoded.width} * decoded.height * 4) {
            __builtin_trap();
        }
    }
    return 0;
}
