/*
 * Reads an encoded image's format and dimensions without decoding it: the format comes from the
 * signature, a PNG's size from its first chunk, and a JPEG's from the first frame header found by
 * walking its marker segments. Each read is bounds-checked before big_endian is called, and any
 * failure becomes a message naming the format and the reason.
 */
#include "framework/facilities/image_header.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace trellis {
namespace {

// Folds `size` bytes starting at `at`, most significant first: 00 00 00 0D gives 13. The caller
// must ensure at + size ≤ bytes.size().
std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t index = at; index < at + size; ++index) {
        value = (value << 8) | bytes[index];
    }
    return value;
}

std::unexpected<std::string> invalid(ImageFormat format, std::string_view reason) {
    return std::unexpected{std::string{"not a valid "} + (format == ImageFormat::png ? "png" : "jpeg") +
                           " image: " + std::string{reason}};
}

std::expected<ImageHeader, std::string> read_png_header(std::span<const std::uint8_t> bytes) {
    // Signature, then IHDR as the first chunk: length 13, type, width, height (big-endian).
    static constexpr std::array<std::uint8_t, 4> ihdr{'I', 'H', 'D', 'R'};
    constexpr std::size_t chunk = 8;
    // 24 bytes are needed: 8 of signature, then 4 each of length, type, width and height.
    if (bytes.size() < chunk + 16 || big_endian(bytes, chunk, 4) != 13 ||
        !std::equal(ihdr.begin(), ihdr.end(), bytes.begin() + chunk + 4)) {
        return invalid(ImageFormat::png, "no image header (IHDR) at the start");
    }
    const auto width = big_endian(bytes, chunk + 8, 4);
    const auto height = big_endian(bytes, chunk + 12, 4);
    constexpr std::uint32_t max_dimension = 0x7fffffff;
    // Zero sides and sides with the top bit set are refused.
    if (width == 0 || height == 0 || width > max_dimension || height > max_dimension) {
        return invalid(ImageFormat::png, "the image header gives no valid size");
    }
    return ImageHeader{ImageFormat::png, width, height};
}

bool is_frame_header(std::uint8_t marker) {
    // SOF0–SOF15, less DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

bool stands_alone(std::uint8_t marker) {
    // TEM and RST0–RST7 carry no length.
    return marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7);
}

// The next marker at or after `at`, skipping stray bytes and fill bytes the way the decoder does; sets `at`
// past it.
std::optional<std::uint8_t> next_marker(std::span<const std::uint8_t> bytes, std::size_t& at) {
    while (at < bytes.size()) {
        // Bytes before an FF are skipped, then the whole run of FF fill bytes, so FF FF C0 yields
        // C0 with `at` just past it.
        while (at < bytes.size() && bytes[at] != 0xff) {
            ++at;
        }
        while (at < bytes.size() && bytes[at] == 0xff) {
            ++at;
        }
        if (at >= bytes.size()) {
            break;
        }
        const auto marker = bytes[at++];
        if (marker != 0x00) { // FF 00 is a stuffed data byte, not a marker
            return marker;
        }
    }
    return std::nullopt;
}

std::expected<ImageHeader, std::string> read_jpeg_header(std::span<const std::uint8_t> bytes) {
    // Index 2 is the FF that starts the first marker after the one the signature check matched.
    std::size_t at = 2; // past SOI
    while (const auto marker = next_marker(bytes, at)) {
        // These carry no length field, so the walk goes straight on to the next marker.
        if (stands_alone(*marker)) {
            continue;
        }
        if (*marker == 0xd8 || *marker == 0xd9 || *marker == 0xda) {
            // Reaching one of these three markers before any frame header ends the search with an
            // error.
            return invalid(ImageFormat::jpeg, "no frame header before the image data");
        }
        if (at + 2 > bytes.size()) {
            break;
        }
        // The length counts its own two bytes, so at + length is the next segment's start and must
        // lie within the data.
        const auto length = big_endian(bytes, at, 2);
        if (length < 2 || at + length > bytes.size()) {
            break;
        }
        if (is_frame_header(*marker)) {
            // Length, precision, height, width.
            if (length < 7) {
                return invalid(ImageFormat::jpeg, "the frame header is cut short");
            }
            const auto height = big_endian(bytes, at + 3, 2);
            const auto width = big_endian(bytes, at + 5, 2);
            if (width == 0 || height == 0) {
                return invalid(ImageFormat::jpeg, "the frame header gives no size");
            }
            return ImageHeader{ImageFormat::jpeg, width, height};
        }
        at += length;
    }
    // Also reached when a segment length is cut short or overruns the data, through the breaks
    // above.
    return invalid(ImageFormat::jpeg, "the data ends before the frame header");
}

} // namespace

std::expected<ImageHeader, std::string> read_image_header(std::span<const std::uint8_t> bytes) {
    const auto format = detect_image_format(bytes);
    if (!format) {
        return std::unexpected{std::string{"not an image: only PNG and JPEG data can be decoded"}};
    }
    return *format == ImageFormat::png ? read_png_header(bytes) : read_jpeg_header(bytes);
}

} // namespace trellis
