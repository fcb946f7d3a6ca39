/*
 * Checks the header reader on hand-built PNG and JPEG prefixes: either the size it reports, or the
 * exact error text that says why it cannot report one. The JPEG cases are put together from marker
 * segments with concat. They cover segments before the frame header, fill bytes, truncation, bad
 * segment lengths, a missing size and a second start of image. Data of any other format, and empty
 * data, is refused as not an image.
 */
#include <gtest/gtest.h>

#include "framework/facilities/image_header.hpp"
#include "support/image_headers.hpp"

namespace {

using trellis::ImageFormat;
using trellis::ImageHeader;
using trellis::testing::jpeg_frame;
using trellis::testing::png_first_chunk;
using Bytes = std::vector<std::uint8_t>;

// `first` keeps the first `count` bytes and `after_first` drops them. Both need `count` to be no
// larger than the size.
Bytes first(const Bytes& bytes, std::size_t count) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

Bytes after_first(const Bytes& bytes, std::size_t count) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(count), bytes.end()};
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

const Bytes soi{0xff, 0xd8};
const Bytes app0{0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
// A Huffman table segment: its marker C4 lies inside the frame header range.
const Bytes dht{0xff, 0xc4, 0, 5, 0, 0, 0};
// A start-of-scan segment. Reaching one before any frame header is refused.
const Bytes sos{0xff, 0xda, 0, 8, 1, 1, 0, 0, 0x3f, 0};

struct Case {
    std::string name;
    Bytes bytes;
    // The expected outcome, either a header or the exact error text, compared as a whole.
    std::expected<ImageHeader, std::string> read;
};

TEST(ImageHeader, ReadsTheSizeTheDecoderWouldUseOrSaysWhyNot) {
    const auto bad_png = [](std::string reason) {
        return std::unexpected{"not a valid png image: " + reason};
    };
    const auto bad_jpeg = [](std::string reason) {
        return std::unexpected{"not a valid jpeg image: " + reason};
    };
    // A 20000 × 20000 PNG header is read as it is, because the caller checks the cap; the reader
    // refuses a width of 0 or a height of 2^31. A wrong first chunk, or an IHDR of the wrong
    // length, gets the same message as a cut-short IHDR. A JPEG segment that runs past the end, or
    // whose length is below 2, is reported as the data ending before the frame header. A second
    // start of image counts as having no frame header.
    const std::vector<Case> cases{
        {"PNG", png_first_chunk(13, "IHDR", 640, 480), ImageHeader{ImageFormat::png, 640, 480}},
        {"PNG claiming more than the cap (the caller refuses it)", png_first_chunk(13, "IHDR", 20000, 20000),
         ImageHeader{ImageFormat::png, 20000, 20000}},
        {"PNG cut inside IHDR", first(png_first_chunk(13, "IHDR", 1, 1), 20),
         bad_png("no image header (IHDR) at the start")},
        {"PNG whose first chunk is not IHDR", png_first_chunk(13, "IDAT", 1, 1),
         bad_png("no image header (IHDR) at the start")},
        {"PNG with an IHDR of the wrong length", png_first_chunk(12, "IHDR", 1, 1),
         bad_png("no image header (IHDR) at the start")},
        {"PNG of width 0", png_first_chunk(13, "IHDR", 0, 5),
         bad_png("the image header gives no valid size")},
        {"PNG of height 2^31", png_first_chunk(13, "IHDR", 5, 0x80000000U),
         bad_png("the image header gives no valid size")},
        {"baseline JPEG after APP0", concat({soi, app0, jpeg_frame(0xc0, 65000, 65000), sos}),
         ImageHeader{ImageFormat::jpeg, 65000, 65000}},
        {"progressive JPEG after a Huffman table", concat({soi, dht, jpeg_frame(0xc2, 300, 200), sos}),
         ImageHeader{ImageFormat::jpeg, 300, 200}},
        {"JPEG with fill bytes and stray bytes before a marker",
         concat({soi, app0, {0x00, 0x12, 0xff, 0x00, 0xff, 0xff}, after_first(jpeg_frame(0xc1, 7, 9), 1)}),
         ImageHeader{ImageFormat::jpeg, 7, 9}},
        {"JPEG whose scan comes before any frame header", concat({soi, app0, sos}),
         bad_jpeg("no frame header before the image data")},
        {"JPEG that ends before its frame header", concat({soi, app0}),
         bad_jpeg("the data ends before the frame header")},
        {"JPEG segment running past the end", concat({soi, {0xff, 0xe1, 0xff, 0xff, 0}}),
         bad_jpeg("the data ends before the frame header")},
        {"JPEG segment length below 2", concat({soi, {0xff, 0xe1, 0, 1}, jpeg_frame(0xc0, 1, 1)}),
         bad_jpeg("the data ends before the frame header")},
        {"JPEG whose height comes later (DNL)", concat({soi, jpeg_frame(0xc0, 16, 0)}),
         bad_jpeg("the frame header gives no size")},
        {"JPEG frame header too short", concat({soi, {0xff, 0xc0, 0, 6, 8, 0, 1, 0}}),
         bad_jpeg("the frame header is cut short")},
        {"JPEG with a second start of image", concat({soi, soi, jpeg_frame(0xc0, 1, 1)}),
         bad_jpeg("no frame header before the image data")},
        {"GIF",
         {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
         std::unexpected{"not an image: only PNG and JPEG data can be decoded"}},
        {"nothing", {}, std::unexpected{"not an image: only PNG and JPEG data can be decoded"}},
    };
    // The whole std::expected is compared, so a right size with the wrong format fails, and so
    // does a differently worded error.
    for (const auto& test : cases) {
        EXPECT_EQ(trellis::read_image_header(test.bytes), test.read) << test.name;
    }
}

} // namespace
