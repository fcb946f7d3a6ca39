/*
 * Decodes test data: PNG bytes into 8-bit RGBA through libpng's simplified image API, and base64
 * text into bytes. Each returns an empty optional on malformed input.
 */
#include "support/png_decoding.hpp"

#include <string_view>

#include <png.h>

namespace varnu::testing {

std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
        return std::nullopt;
    }
    // Setting the format after the header read makes libpng convert any colour type to four
    // channels, so PNG_IMAGE_SIZE sizes the buffer at width×height×4 bytes.
    image.format = PNG_FORMAT_RGBA;
    DecodedPng decoded{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return decoded;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint32_t group = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=') {
            // Padding is accepted only in the last two positions.
            if (i + 2 < text.size()) {
                return std::nullopt;
            }
            continue;
        }
        const auto value = alphabet.find(text[i]);
        if (value == std::string_view::npos) {
            return std::nullopt;
        }
        // Each character adds six bits, and a byte is emitted once eight are ready: four
        // characters give three bytes, while three characters plus '=' give two, with two bits
        // dropped.
        group = (group << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((group >> bits) & 0xFF));
        }
    }
    return bytes;
}

} // namespace varnu::testing
