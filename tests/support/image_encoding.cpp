/*
 * Builds PNG and JPEG byte streams for tests. encode_png writes the signature, then an IHDR, a
 * single zlib-compressed IDAT of unfiltered rows and an empty IEND. It frames each chunk through
 * append_png_chunk. encode_jpeg drives libjpeg into a memory buffer that libjpeg allocates, then
 * copies that buffer into a vector before freeing it.
 */
#include "support/image_encoding.hpp"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <memory>
#include <string_view>
#include <zlib.h>

namespace trellis::testing {
namespace {

// Most significant byte first, as PNG requires: 13 becomes 00 00 00 0D.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

} // namespace

void append_png_chunk(std::vector<std::uint8_t>& out, std::string_view type,
                      std::span<const std::uint8_t> data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so it is counted from the type's
    // first byte.
    const auto start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out,
            static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba) {
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    put_u32(header, width);
    put_u32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, not interlaced
    append_png_chunk(out, "IHDR", header);

    const std::size_t row_bytes = std::size_t{width} * 4;
    std::vector<std::uint8_t> raw;
    // Only whole rows are taken. With width 2 (8 bytes a row) and 20 bytes of rgba, rows 0 and 1
    // go in and the last 4 bytes are dropped, while IHDR still states the full height.
    for (std::size_t row = 0; (row + 1) * row_bytes <= rgba.size(); ++row) {
        raw.push_back(0); // no filter
        raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(row * row_bytes),
                   rgba.begin() + static_cast<std::ptrdiff_t>((row + 1) * row_bytes));
    }
    // compressBound gives room for the worst case, and compress writes the real length back into
    // size, which then trims the vector.
    auto size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> compressed(size);
    compress(compressed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    compressed.resize(size);
    append_png_chunk(out, "IDAT", compressed);
    append_png_chunk(out, "IEND", {});
    return out;
}

std::vector<std::uint8_t> encode_jpeg(std::uint32_t width, std::uint32_t height,
                                      std::span<const std::uint8_t> rgb, bool progressive) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE keeps the quantization values within baseline limits.
    jpeg_set_quality(&info, 95, TRUE);
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < height) {
        // libjpeg wants a non-const row pointer. Each row starts width × 3 bytes after the
        // previous one, so rgb must hold height full rows.
        auto* row = const_cast<JSAMPLE*>(rgb.data() + std::size_t{info.next_scanline} * width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocated buffer with malloc, so it is released with free once copied.
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

} // namespace trellis::testing
