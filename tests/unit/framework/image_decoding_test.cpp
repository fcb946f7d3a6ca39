/*
 * Decodes real PNG and JPEG images made by the test encoders, reading the header first and then
 * decoding, as the facility does. A complete PNG must come back pixel for pixel. A JPEG is lossy,
 * so only its size and opaque alpha are checked. Truncated data, or data short of rows, must be
 * refused with a "not a valid" error. Each decoder must also refuse a header whose size differs
 * from what it reads itself.
 */
#include <gtest/gtest.h>

#include "framework/image_codecs/image_decoding.hpp"
#include "support/image_encoding.hpp"

namespace {

using trellis::testing::encode_jpeg;
using trellis::testing::encode_png;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t width = 24;
constexpr std::uint32_t height = 16;

// Fills width × height × channels bytes. With four channels, every index with remainder 3 is alpha
// 200: index 3 holds 200 and index 1 holds 7. With three channels no index has remainder 3, so
// every byte is (index * 7) % 256.
Bytes pattern(std::size_t channels) {
    Bytes pixels(std::size_t{width} * height * channels);
    for (std::size_t index = 0; index < pixels.size(); ++index) {
        pixels[index] = static_cast<std::uint8_t>(index % channels == 3 ? 200 : (index * 7) % 256);
    }
    return pixels;
}

// A header error is returned as it is, so a failure at either step reaches the caller as one error
// string.
std::expected<std::shared_ptr<trellis::Image>, std::string> decode(const Bytes& bytes) {
    const auto header = trellis::read_image_header(bytes);
    if (!header) {
        return std::unexpected{header.error()};
    }
    return trellis::decode_image(bytes, *header);
}

// Keeps the first `keep` bytes, so `keep` must not exceed the size of `bytes`.
Bytes cut(const Bytes& bytes, std::size_t keep) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)};
}

TEST(ImageDecoding, GivesEveryPixelOfACompleteImage) {
    const auto rgba = pattern(4);
    const auto png = decode(encode_png(width, height, rgba));
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_EQ((*png)->width, width);
    EXPECT_EQ((*png)->height, height);
    EXPECT_EQ((*png)->rgba, rgba);

    for (const bool progressive : {false, true}) {
        const auto jpeg = decode(encode_jpeg(width, height, pattern(3), progressive));
        ASSERT_TRUE(jpeg.has_value()) << jpeg.error();
        EXPECT_EQ((*jpeg)->width, width);
        EXPECT_EQ((*jpeg)->height, height);
        ASSERT_EQ((*jpeg)->rgba.size(), std::size_t{width} * height * 4);
        // The encoded data carries no alpha, so every decoded pixel must come out fully opaque.
        for (std::size_t pixel = 0; pixel < std::size_t{width} * height; ++pixel) {
            EXPECT_EQ((*jpeg)->rgba[pixel * 4 + 3], 255) << pixel;
        }
    }
}

// The decoder's libraries fill what is missing and carry on; the facility must not answer that as an image.
TEST(ImageDecoding, RefusesAnImageWhoseDecodeDidNotComplete) {
    const auto png = encode_png(width, height, pattern(4));
    const auto baseline = encode_jpeg(width, height, pattern(3), false);
    const auto progressive = encode_jpeg(width, height, pattern(3), true);
    // The half-rows case keeps 24 × 4 × 16 / 2 = 768 bytes, which is eight full rows, while its
    // header still says sixteen.
    const std::vector<std::pair<std::string, Bytes>> cases{
        {"PNG cut in its image data", cut(png, png.size() / 2)},
        {"PNG whose image data holds half the rows",
         encode_png(width, height, cut(pattern(4), std::size_t{width} * 4 * height / 2))},
        {"baseline JPEG cut in its scan", cut(baseline, baseline.size() * 3 / 4)},
        {"progressive JPEG cut in a later scan", cut(progressive, progressive.size() * 3 / 4)},
        // The entropy decoder reads ahead into where the end marker should be.
        {"baseline JPEG without its end marker", cut(baseline, baseline.size() - 2)},
    };
    // A PNG that lacks only its end chunk holds every row.
    EXPECT_TRUE(decode(cut(png, png.size() - 12)).has_value());
    for (const auto& [name, bytes] : cases) {
        const auto decoded = decode(bytes);
        EXPECT_FALSE(decoded.has_value()) << name;
        if (!decoded) {
            EXPECT_TRUE(decoded.error().starts_with("not a valid ")) << name << ": " << decoded.error();
        }
    }
}

// Hands each decoder a header that is one pixel off in one dimension. This shows that the decoder
// compares the size it reads with the header it was given, and does not just trust that header.
TEST(ImageDecoding, RefusesASizeOtherThanTheHeaderSaid) {
    const auto png = encode_png(width, height, pattern(4));
    const auto jpeg = encode_jpeg(width, height, pattern(3), false);
    EXPECT_EQ(trellis::decode_png(png, {trellis::ImageFormat::png, width, height + 1}),
              std::unexpected{std::string{
                  "not a valid png image: the decoder reads another size than the image header"}});
    EXPECT_EQ(trellis::decode_jpeg(jpeg, {trellis::ImageFormat::jpeg, width + 1, height}),
              std::unexpected{std::string{
                  "not a valid jpeg image: the decoder reads another size than the frame header"}});
}

} // namespace
