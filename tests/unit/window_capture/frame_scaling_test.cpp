#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <vector>

#include "window_capture/frame_scaling.hpp"

namespace {

using varnu::window_capture::FrameView;
using varnu::window_capture::RgbaImage;
using varnu::window_capture::scale_frame_to_rgba;

enum class Axis { column, row };

// A BGRA frame whose blue and green bytes spell each pixel's column (or row) index, red is 7 and alpha 3,
// followed by `padding` bytes of 0xEE at the end of every row.
struct CoordinateFrame {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t padding = 0;
    Axis axis = Axis::column;
    std::vector<std::uint8_t> bytes;

    CoordinateFrame(std::uint32_t w, std::uint32_t h, Axis a = Axis::column, std::uint32_t pad = 0)
        : width(w), height(h), padding(pad), axis(a), bytes(std::size_t{w * 4 + pad} * h, 0xEE) {
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint32_t index = a == Axis::column ? x : y;
                std::uint8_t* pixel = bytes.data() + std::size_t{y} * pitch() + std::size_t{x} * 4;
                pixel[0] = static_cast<std::uint8_t>(index & 0xFF);
                pixel[1] = static_cast<std::uint8_t>(index >> 8);
                pixel[2] = 7;
                pixel[3] = 3;
            }
        }
    }
    std::uint32_t pitch() const { return width * 4 + padding; }
    FrameView view() const { return FrameView{width, height, pitch(), bytes}; }
};

// The source index that the output pixel at (x, y) was sampled from (blue and green come out as bytes 2, 1).
std::uint32_t source_index(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* pixel = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return pixel[2] | (std::uint32_t{pixel[1]} << 8);
}

TEST(ScaleFrameToRgba, ShrinksTheLongSideTo2560WithFloatingPointSampling) {
    const CoordinateFrame columns{3840, 2160};
    const RgbaImage wide = scale_frame_to_rgba(columns.view());
    ASSERT_EQ(wide.width, 2560u);
    ASSERT_EQ(wide.height, 1440u);
    EXPECT_EQ(source_index(wide, 1, 0), 1u);
    EXPECT_EQ(source_index(wide, 2, 0), 3u);
    EXPECT_EQ(source_index(wide, 2559, 1439), 3838u);

    const CoordinateFrame rows{3840, 2160, Axis::row};
    EXPECT_EQ(source_index(scale_frame_to_rgba(rows.view()), 0, 1439), 2158u);

    const RgbaImage square = scale_frame_to_rgba(CoordinateFrame{3000, 3000}.view());
    ASSERT_EQ(square.width, 2560u);
    ASSERT_EQ(square.height, 2560u);
    EXPECT_EQ(source_index(square, 192, 0), 224u); // 224.99999999999997, truncated

    const RgbaImage tall = scale_frame_to_rgba(CoordinateFrame{2160, 3840, Axis::row}.view());
    ASSERT_EQ(tall.width, 1440u);
    ASSERT_EQ(tall.height, 2560u);
    EXPECT_EQ(source_index(tall, 0, 2), 3u);
    EXPECT_EQ(source_index(tall, 1439, 2559), 3838u);

    const RgbaImage just_over = scale_frame_to_rgba(CoordinateFrame{2561, 1000, Axis::row}.view());
    ASSERT_EQ(just_over.width, 2560u);
    ASSERT_EQ(just_over.height, 1000u); // 999.6095… rounds up
    EXPECT_EQ(source_index(just_over, 0, 999), 999u);
}

TEST(ScaleFrameToRgba, GivesAtLeastOnePixelOnEachSide) {
    struct Case {
        std::uint32_t width, height, out_w, out_h;
    };
    for (const Case c : {Case{5120, 100, 2560, 50}, Case{100000, 1, 2560, 1}, Case{100, 5120, 50, 2560},
                         Case{1, 100000, 1, 2560}, Case{1, 3, 1, 3}, Case{2560, 1600, 2560, 1600},
                         Case{1600, 2560, 1600, 2560}}) {
        const RgbaImage image = scale_frame_to_rgba(CoordinateFrame{c.width, c.height}.view());
        EXPECT_EQ(image.width, c.out_w) << c.width << "x" << c.height;
        EXPECT_EQ(image.height, c.out_h) << c.width << "x" << c.height;
        EXPECT_EQ(image.pixels.size(), std::size_t{c.out_w} * c.out_h * 4);
    }
}

TEST(ScaleFrameToRgba, CopiesSmallFramesSwappingRedAndBlueAndSettingAlpha) {
    // Odd size, with a row pitch wider than the pixels: the padding must never show.
    const CoordinateFrame padded{333, 7, Axis::column, 12};
    const RgbaImage image = scale_frame_to_rgba(padded.view());
    ASSERT_EQ(image.width, 333u);
    ASSERT_EQ(image.height, 7u);
    for (std::uint32_t y = 0; y < 7; ++y) {
        for (std::uint32_t x = 0; x < 333; ++x) {
            const std::uint8_t* pixel = image.pixels.data() + (std::size_t{y} * 333 + x) * 4;
            ASSERT_EQ(pixel[0], 7);
            ASSERT_EQ(source_index(image, x, y), x);
            ASSERT_EQ(pixel[3], 255);
        }
    }
    EXPECT_EQ(scale_frame_to_rgba(CoordinateFrame{333, 7}.view()).pixels, image.pixels);
}

TEST(ScaleFrameToRgba, RefusesFramesWithoutPixelsOrShorterThanTheirRows) {
    const std::vector<std::uint8_t> bytes(64, 0xFF);
    const std::span<const std::uint8_t> all{bytes};
    // The last claims a row whose offset wraps to 0 in 32 bits.
    for (const FrameView frame :
         {FrameView{0, 4, 16, all}, FrameView{4, 0, 16, all}, FrameView{4, 4, 8, all},
          FrameView{4, 5, 16, all}, FrameView{4, 4, 16, all.first(63)}, FrameView{1, 65537, 65536, all}}) {
        // Sampling a frame taken for complete would read past its bytes.
        ASSERT_FALSE(frame.is_complete())
            << frame.width << "x" << frame.height << ", pitch " << frame.row_pitch;
        EXPECT_TRUE(scale_frame_to_rgba(frame).pixels.empty());
    }
    EXPECT_TRUE((FrameView{4, 4, 16, all}.is_complete()));
}

} // namespace

namespace {

using varnu::window_capture::PixelFormat;

// One pixel in memory and the RGBA it stands for, in each layout a TrueColor X visual can have.
TEST(ScaleFrameToRgba, ConvertsEveryTrueColourLayoutThroughItsMasks) {
    struct Case {
        const char* name;
        PixelFormat format;
        std::vector<std::uint8_t> pixel;
        std::array<std::uint8_t, 4> rgba;
    };
    const std::vector<Case> cases{
        {"32 bpp BGRx", {}, {0x30, 0x20, 0x10, 0x99}, {0x10, 0x20, 0x30, 255}},
        {"32 bpp RGBx",
         {4, false, 0x0000FF, 0x00FF00, 0xFF0000},
         {0x10, 0x20, 0x30, 0x99},
         {0x10, 0x20, 0x30, 255}},
        {"32 bpp big-endian xRGB",
         {4, true, 0xFF0000, 0x00FF00, 0x0000FF},
         {0x99, 0x10, 0x20, 0x30},
         {0x10, 0x20, 0x30, 255}},
        // 10 bits a colour: 0x3FF, 0x200 and 0x004 become 255, 128 and 1.
        {"30 bpp in 32",
         {4, false, 0x3FF00000, 0x000FFC00, 0x000003FF},
         {0x04, 0x00, 0xF8, 0x3F},
         {255, 128, 1, 255}},
        {"24 bpp packed",
         {3, false, 0xFF0000, 0x00FF00, 0x0000FF},
         {0x30, 0x20, 0x10},
         {0x10, 0x20, 0x30, 255}},
        // 5-6-5: red 31, green 32, blue 1 become 255, 130 and 8.
        {"16 bpp 565", {2, false, 0xF800, 0x07E0, 0x001F}, {0x01, 0xFC}, {255, 130, 8, 255}},
        {"16 bpp 565 big-endian", {2, true, 0xF800, 0x07E0, 0x001F}, {0xFC, 0x01}, {255, 130, 8, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes_per_pixel = static_cast<std::uint32_t>(c.pixel.size());
        ASSERT_EQ(c.format.bytes_per_pixel, bytes_per_pixel);
        // Three pixels in a row of a padded pitch, the middle one read.
        std::vector<std::uint8_t> bytes(bytes_per_pixel * 3 + 5, 0xEE);
        std::copy(c.pixel.begin(), c.pixel.end(), bytes.begin() + bytes_per_pixel);
        const FrameView frame{3, 1, bytes_per_pixel * 3 + 5, bytes, c.format};
        const RgbaImage image = scale_frame_to_rgba(frame);
        ASSERT_EQ(image.pixels.size(), 12u);
        EXPECT_TRUE(std::equal(c.rgba.begin(), c.rgba.end(), image.pixels.begin() + 4));
    }
}

TEST(ScaleFrameToRgba, RefusesLayoutsItCannotRead) {
    for (const PixelFormat format : {PixelFormat{1, false, 0xE0, 0x1C, 0x03},             // 8 bpp
                                     PixelFormat{4, false, 0xFF00FF, 0x00FF00, 0x0000FF}, // split mask
                                     PixelFormat{4, false, 0, 0x00FF00, 0x0000FF},        // no red
                                     PixelFormat{2, false, 0xFF0000, 0x00FF00, 0x0000FF}, // beyond the pixel
                                     PixelFormat{4, false, 0xFFFFF000, 0xF00, 0xFF}}) {   // 20-bit red
        std::vector<std::uint8_t> bytes(64, 0x55);
        EXPECT_TRUE(scale_frame_to_rgba(FrameView{2, 2, 16, bytes, format}).pixels.empty())
            << std::hex << format.red_mask;
    }
}

} // namespace
