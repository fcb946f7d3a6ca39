/*
 * Tests the pieces that turn an RGBA image into the command's reply: non_black_fraction, the PNG
 * encoder and capture_result_to_json. The PNG output is checked through the shared test decoder,
 * by walking its chunk bytes by hand, and by inflating its image data with libdeflate to read each
 * row's filter byte.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <limits>
#include <memory>
#include <vector>

#include "support/png_decoding.hpp"
#include "window_capture/capture_result.hpp"
#include "window_capture/png_encoder.hpp"

namespace {

using varnu::window_capture::capture_result_to_json;
using varnu::window_capture::CaptureResult;
using varnu::window_capture::encode_png;
using varnu::window_capture::non_black_fraction;

TEST(NonBlackFraction, CountsPixelsWithAnyColourChannelAbove8) {
    struct Case {
        std::vector<std::uint8_t> rgba;
        double fraction;
    };
    // A pixel counts when any of red, green or blue exceeds 8, and alpha is ignored either way:
    // red 9 with alpha 0 counts, black with alpha 255 does not. An empty buffer yields 0.0.
    const std::vector<Case> cases{
        {{8, 8, 8, 255}, 0.0},
        {{9, 0, 0, 0}, 1.0},
        {{0, 0, 9, 17}, 1.0},
        {{0, 9, 0, 255}, 1.0},
        {{0, 0, 0, 255}, 0.0}, // alpha never counts
        {{255, 255, 255, 255, 8, 8, 8, 255}, 0.5},
        {{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 0, 0, 255}, 0.25},
        {{}, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(non_black_fraction(c.rgba), c.fraction) << c.rgba.size() << " bytes";
    }
}

TEST(CaptureResultJson, WritesPngThenNonBlackWithoutWhitespace) {
    EXPECT_EQ(capture_result_to_json({"iVBORw0KGgo=", 0.5}), R"({"png":"iVBORw0KGgo=","non_black":0.5})");
    EXPECT_EQ(capture_result_to_json({"", 0.0}), R"({"png":"","non_black":0.0})");
    EXPECT_EQ(capture_result_to_json({"a\"b\\", 0.5}),
              R"({"png":"a\"b\\","non_black":0.5})"); // escaped when not base64
    // The double is written with enough digits to read 1 / 3 back exactly, and 0.0 keeps its
    // decimal point.
    EXPECT_EQ(capture_result_to_json({"QQ==", 1.0 / 3.0}),
              R"({"png":"QQ==","non_black":0.3333333333333333})");
    // An absent, NaN or infinite share is written as null, since JSON has no literal for those
    // values.
    for (const auto missing : {std::optional<double>{}, std::optional{std::nan("")},
                               std::optional{std::numeric_limits<double>::infinity()},
                               std::optional{-std::numeric_limits<double>::infinity()}}) {
        EXPECT_EQ(capture_result_to_json({"QQ==", missing}), R"({"png":"QQ==","non_black":null})");
    }
}

TEST(EncodePng, RoundTripsRgbaExactlyAlphaIncluded) {
    constexpr std::uint32_t width = 5;
    constexpr std::uint32_t height = 3;
    std::vector<std::uint8_t> rgba(width * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        // i * 37 + 11 wraps modulo 256, so the alpha bytes vary too and must survive unchanged.
        rgba[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    for (const int level : {0, 1, 9}) {
        const auto png = encode_png(rgba, width, height, level);
        ASSERT_TRUE(png.has_value()) << png.error();
        const auto decoded = varnu::testing::decode_png(*png);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->width, width);
        EXPECT_EQ(decoded->height, height);
        EXPECT_EQ(decoded->rgba, rgba);
    }
}

TEST(EncodePng, WritesOnlyTheCriticalChunks) {
    const std::vector<std::uint8_t> rgba(2 * 2 * 4, 200);
    const auto png = encode_png(rgba, 2, 2);
    ASSERT_TRUE(png.has_value());
    std::vector<std::string> chunks;
    // Chunks start after the 8-byte signature. Each chunk has 4 length bytes, 4 type bytes, its
    // data and a 4-byte CRC, hence the step of 12 + length.
    for (std::size_t at = 8; at + 8 <= png->size();) {
        const std::size_t length =
            (std::size_t{(*png)[at]} << 24) | ((*png)[at + 1] << 16) | ((*png)[at + 2] << 8) | (*png)[at + 3];
        chunks.emplace_back(reinterpret_cast<const char*>(png->data() + at + 4), 4);
        at += 12 + length;
    }
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front(), "IHDR");
    EXPECT_EQ(chunks.back(), "IEND");
    for (const auto& chunk : chunks) {
        EXPECT_TRUE(chunk == "IHDR" || chunk == "IDAT" || chunk == "IEND") << chunk;
    }
    // IHDR data starts at 16, and its first 8 bytes are width and height. Bit depth therefore sits
    // at offset 8, colour type at 9 and interlace method at 12 within it.
    EXPECT_EQ((*png)[8 + 8 + 8], 8);  // bit depth
    EXPECT_EQ((*png)[8 + 8 + 9], 6);  // colour type RGBA
    EXPECT_EQ((*png)[8 + 8 + 12], 0); // no interlacing
}

// The image data is one zlib stream marked as written at the fastest level, every row behind a Sub filter.
TEST(EncodePng, FiltersEveryRowWithSubInAFastZlibStream) {
    constexpr std::uint32_t width = 7;
    constexpr std::uint32_t height = 4;
    const std::vector<std::uint8_t> rgba(width * height * 4, 90);
    const auto png = encode_png(rgba, width, height);
    ASSERT_TRUE(png.has_value());
    // IDAT follows the signature and the 25-byte IHDR chunk (12 bytes of framing plus 13 of data).
    constexpr std::size_t idat = 8 + 25;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(png->data() + idat + 4), 4), "IDAT");
    const std::size_t length = (std::size_t{(*png)[idat]} << 24) | ((*png)[idat + 1] << 16) |
                               ((*png)[idat + 2] << 8) | (*png)[idat + 3];
    const std::uint8_t* stream = png->data() + idat + 8;
    EXPECT_EQ(stream[0], 0x78);   // deflate, 32 KiB window
    EXPECT_EQ(stream[1] >> 6, 0); // fastest compression

    // Each row is one filter byte plus width * 4 pixel bytes, which is 29 here and 116 for all
    // four rows. Passing nullptr for the actual size makes libdeflate require exactly that many
    // bytes.
    std::vector<std::uint8_t> scanlines((width * 4 + 1) * height);
    const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> inflater{
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor};
    ASSERT_EQ(libdeflate_zlib_decompress(inflater.get(), stream, length, scanlines.data(), scanlines.size(),
                                         nullptr),
              LIBDEFLATE_SUCCESS);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Filter type 1 is Sub.
        EXPECT_EQ(scanlines[y * (width * 4 + 1)], 1) << "row " << y;
    }
}

TEST(EncodePng, RefusesEmptyImagesAndBuffersOfTheWrongLength) {
    const std::vector<std::uint8_t> rgba(16, 1);
    struct Case {
        std::uint32_t width, height;
        std::size_t length;
    };
    // The cases are zero width, zero height, 12 bytes where 2 × 2 needs 16, and 16 bytes where 2 ×
    // 1 needs 8, so both short and long buffers are refused.
    for (const Case c : {Case{0, 4, 0}, Case{4, 0, 0}, Case{2, 2, 12}, Case{2, 1, 16}}) {
        const auto png = encode_png(std::span{rgba}.first(c.length), c.width, c.height);
        ASSERT_FALSE(png.has_value()) << c.width << "x" << c.height;
        EXPECT_FALSE(png.error().empty());
    }
}

} // namespace
