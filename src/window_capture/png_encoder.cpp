/*
 * Builds a PNG in two reusable buffers. start sizes them for the image; the caller writes each row
 * through next_row, and commit_row filters it in place behind its filter-type byte. finish then
 * compresses all scanlines as one zlib stream straight into the file buffer, between the headers
 * it writes around it. encode_png drives that sequence for a whole image held in memory and copies
 * the file out.
 */
#include "window_capture/png_encoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <libdeflate.h>
#include <new>

namespace varnu::window_capture {
namespace {

constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t largest_png_side = 0x7FFFFFFF;
constexpr std::uint8_t sub_filter = 1;
// Signature, IHDR (8 + 13 + 4), IDAT around the data (8 + 4), IEND (12).
constexpr std::size_t file_overhead = 8 + 25 + 12 + 12;

// Writes big-endian, as every PNG integer is, and returns the next free byte so that calls can be
// chained.
std::uint8_t* put_u32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
    return out + 4;
}

// A chunk whose `data_length` bytes of data already sit after its 8-byte head at `chunk`.
std::uint8_t* close_chunk(std::uint8_t* chunk, const char (&type)[5], std::size_t data_length) {
    put_u32(chunk, static_cast<std::uint32_t>(data_length));
    std::memcpy(chunk + 4, type, 4);
    // The CRC covers the type and the data but not the length, so it starts at chunk + 4.
    const std::uint32_t crc = libdeflate_crc32(0, chunk + 4, 4 + data_length);
    return put_u32(chunk + 8 + data_length, crc);
}

// Sub filter in place, a pixel at a time: each byte less the same byte of the pixel to its left, with the
// four bytes subtracted side by side without borrowing from one another.
void sub_filter_row(std::uint8_t* row, std::size_t length) {
    constexpr std::uint32_t high_bits = 0x80808080;
    std::uint32_t left = 0;
    // Only whole 4-byte pixels are filtered, and next_row always gives width × 4 bytes. The first
    // pixel takes 0 as its left neighbour, as the Sub filter requires.
    for (std::size_t i = 0; i + 4 <= length; i += 4) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, row + i, 4);
        // Setting each byte's top bit in `pixel` and clearing it in `left` keeps each lane's
        // difference from borrowing from the next, and the XOR restores each top bit. For a byte
        // 0x05 under 0x10: 0x85 − 0x10 = 0x75, and the top bits of 0x05 and ~0x10 differ, so the
        // result is 0xF5, which is 0x05 − 0x10 modulo 256. Because the lanes are independent, the
        // host byte order does not matter.
        const std::uint32_t difference =
            ((pixel | high_bits) - (left & ~high_bits)) ^ ((pixel ^ ~left) & high_bits);
        std::memcpy(row + i, &difference, 4);
        left = pixel;
    }
}

} // namespace

void PngEncoder::CompressorDeleter::operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
}

PngEncoder::PngEncoder(int compression_level)
    : m_compressor(libdeflate_alloc_compressor(std::clamp(compression_level, 0, 12))) {}

PngEncoder::~PngEncoder() = default;

std::expected<void, std::string> PngEncoder::start(std::uint32_t width, std::uint32_t height) {
    // These are cleared before any check, so after a refused start, finish reports missing rows
    // instead of encoding a stale image.
    m_rows = 0;
    m_width = m_height = 0;
    if (!m_compressor) {
        return std::unexpected{std::string{"Could not set up the PNG encoder"}};
    }
    if (width == 0 || height == 0) {
        return std::unexpected{std::string{"Image width or height is zero"}};
    }
    // The last test keeps the scanline total at most half of SIZE_MAX, so the product below cannot
    // wrap.
    if (width > largest_png_side || height > largest_png_side ||
        std::size_t{width} * 4 + 1 > SIZE_MAX / 2 / height) {
        return std::unexpected{std::string{"Image is too large for a PNG"}};
    }
    try {
        // Each row is one filter byte plus its pixels; a 2560 × 1440 image takes 10241 × 1440 =
        // 14,747,040 bytes.
        const std::size_t scanlines = (std::size_t{width} * 4 + 1) * height;
        m_scanlines.take(scanlines);
        m_file.take(file_overhead + libdeflate_zlib_compress_bound(m_compressor.get(), scanlines));
    } catch (const std::bad_alloc&) {
        return std::unexpected{std::string{"Out of memory while writing the PNG data"}};
    }
    m_width = width;
    m_height = height;
    return {};
}

std::span<std::uint8_t> PngEncoder::next_row() {
    const std::size_t stride = std::size_t{m_width} * 4 + 1;
    // Valid only while m_rows is below m_height; the offset skips the row's filter-type byte,
    // which commit_row fills in.
    return m_scanlines.bytes().subspan(m_rows * stride + 1, stride - 1);
}

void PngEncoder::commit_row() {
    const auto row = next_row();
    row.data()[-1] = sub_filter;
    sub_filter_row(row.data(), row.size());
    ++m_rows;
}

std::expected<std::span<const std::uint8_t>, std::string> PngEncoder::finish() {
    // A zero width means that no start has succeeded since construction or since the last refused
    // start.
    if (m_width == 0 || m_rows != m_height) {
        return std::unexpected{std::string{"Not every row of the image was written"}};
    }
    const std::span<const std::uint8_t> scanlines = m_scanlines.bytes();
    const std::span<std::uint8_t> file = m_file.bytes();

    std::uint8_t* out = std::copy(png_signature.begin(), png_signature.end(), file.data());
    std::uint8_t* header = out;
    // The IHDR data starts after the 8-byte chunk head: width, then height, then the five format
    // bytes.
    std::uint8_t* field = put_u32(put_u32(header + 8, m_width), m_height);
    const std::array<std::uint8_t, 5> format{8, 6, 0, 0,
                                             0}; // 8 bits, RGBA, deflate, adaptive, not interlaced
    std::copy(format.begin(), format.end(), field);
    out = close_chunk(header, "IHDR", 13);

    std::uint8_t* data = out;
    // The room given is what remains after the IDAT head, less 16 bytes for the IDAT CRC and the
    // whole IEND chunk; libdeflate answers 0 when the stream does not fit.
    const std::size_t compressed =
        libdeflate_zlib_compress(m_compressor.get(), scanlines.data(), scanlines.size(), data + 8,
                                 file.size() - (data + 8 - file.data()) - 16);
    if (compressed == 0) {
        return std::unexpected{std::string{"Could not compress the PNG data"}};
    }
    out = close_chunk(data, "IDAT", compressed);
    out = close_chunk(out, "IEND", 0);
    return file.first(static_cast<std::size_t>(out - file.data()));
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 int compression_level) {
    PngEncoder encoder{compression_level};
    if (auto started = encoder.start(width, height); !started) {
        return std::unexpected{std::move(started.error())};
    }
    const std::size_t row_bytes = std::size_t{width} * 4;
    // start ran first, so a zero width has already been refused and row_bytes is not 0 here; a 2 ×
    // 2 image needs exactly 16 bytes.
    if (rgba.size() / row_bytes != height || rgba.size() % row_bytes != 0) {
        return std::unexpected{std::string{"Image data length is not width × height × 4"}};
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        std::ranges::copy(rgba.subspan(y * row_bytes, row_bytes), encoder.next_row().begin());
        encoder.commit_row();
    }
    auto file = encoder.finish();
    if (!file) {
        return std::unexpected{std::move(file.error())};
    }
    // The file is copied out because the span lives in the encoder, which is destroyed when this
    // function returns.
    return std::vector<std::uint8_t>(file->begin(), file->end());
}

} // namespace varnu::window_capture
