#include <gtest/gtest.h>

#include "framework/image_extension.hpp"
#include "unit/framework/facility_fakes.hpp"

namespace {

using trellis::testing::call_command;
using trellis::testing::FakeRuntime;

const std::vector<std::uint8_t> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0};

TEST(ImageFormat, IsTakenFromTheSignatureOnly) {
    EXPECT_EQ(trellis::detect_image_format(png_signature), trellis::ImageFormat::png);
    EXPECT_EQ(trellis::detect_image_format(std::vector<std::uint8_t>{0xff, 0xd8, 0xff, 0xe0}),
              trellis::ImageFormat::jpeg);
    const std::vector<std::vector<std::uint8_t>> others{
        {}, {0x89, 'P', 'N', 'G'}, {'G', 'I', 'F', '8', '9', 'a'}, {'<', 's', 'v', 'g'}, {0xff, 0xd8}};
    for (const auto& bytes : others) {
        EXPECT_EQ(trellis::detect_image_format(bytes), std::nullopt);
    }
}

struct ImageFixture : ::testing::Test {
    trellis::testing::Answer call(std::string_view command, trellis::InvokeArgs args) {
        return call_command(*image, app, command, std::move(args));
    }

    std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>();
    trellis::AppHandle app{runtime};
    std::shared_ptr<trellis::ResourceTable> table = std::make_shared<trellis::ResourceTable>();
    std::vector<trellis::ImageFormat> decoded;
    std::unique_ptr<trellis::Extension> image = trellis::make_image_extension(
        table,
        [this](std::span<const std::uint8_t>,
               trellis::ImageFormat format) -> std::expected<std::shared_ptr<trellis::Image>, std::string> {
            decoded.push_back(format);
            if (format == trellis::ImageFormat::jpeg) {
                return std::unexpected{std::string{"not a valid jpeg image: premature end"}};
            }
            return std::make_shared<trellis::Image>(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
        });
};

TEST_F(ImageFixture, KeepsNewAndDecodedImagesAndDescribesThem) {
    const auto made = call(
        "new", nlohmann::json{{"rgba", {0, 0, 0, 255, 255, 255, 255, 255}}, {"width", 2}, {"height", 1}});
    ASSERT_TRUE(made.value.has_value()) << made.error.value_or("");
    EXPECT_EQ(call("size", nlohmann::json{{"rid", *made.value}}).value,
              (nlohmann::json{{"width", 2}, {"height", 1}}));
    EXPECT_EQ(call("rgba", nlohmann::json{{"rid", *made.value}}).value,
              nlohmann::json::parse("[0,0,0,255,255,255,255,255]"));

    const auto from_raw = call("from_bytes", trellis::Bytes{png_signature});
    ASSERT_TRUE(from_raw.value.has_value()) << from_raw.error.value_or("");
    EXPECT_EQ(call("rgba", nlohmann::json{{"rid", *from_raw.value}}).value,
              nlohmann::json::parse("[1,2,3,4]"));
    EXPECT_TRUE(call("from_bytes", nlohmann::json{{"bytes", png_signature}}).value.has_value());
    EXPECT_EQ(decoded.size(), 2U);
}

TEST_F(ImageFixture, RefusesBadPixelsBytesAndPaths) {
    const std::vector<std::pair<std::string, nlohmann::json>> refused_new{
        {"invalid args `rgba` for command `plugin:image|new`: expected 8 byte values (width × height × 4)",
         {{"rgba", {1, 2, 3}}, {"width", 2}, {"height", 1}}},
        {"invalid args `rgba` for command `plugin:image|new`: expected 4 byte values (width × height × 4)",
         {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}}},
        {"invalid args `width` for command `plugin:image|new`: expected an integer from 1 to 4096",
         {{"rgba", nlohmann::json::array()}, {"width", 0}, {"height", 1}}},
        {"invalid args `height` for command `plugin:image|new`: expected an integer from 1 to 4096",
         {{"rgba", nlohmann::json::array()}, {"width", 1}, {"height", 100000}}},
    };
    for (const auto& [error, args] : refused_new) {
        EXPECT_EQ(call("new", args).error, error) << args;
    }
    EXPECT_EQ(call("from_bytes", trellis::Bytes{'h', 'e', 'l', 'l', 'o'}).error,
              "not an image: only PNG and JPEG data can be decoded");
    EXPECT_EQ(call("from_bytes", trellis::Bytes{0xff, 0xd8, 0xff}).error,
              "not a valid jpeg image: premature end");
    EXPECT_EQ(call("from_bytes", nlohmann::json{{"bytes", "iVBOR"}}).error,
              "invalid args `bytes` for command `plugin:image|from_bytes`: expected an array of byte values "
              "(0 to 255)");
    EXPECT_EQ(call("from_path", nlohmann::json{{"path", "icons/app.png"}}).error,
              "invalid args `path` for command `plugin:image|from_path`: expected an absolute path");
    EXPECT_EQ(call("from_path", nlohmann::json{{"path", "/nonexistent/app.png"}})
                  .error->starts_with("cannot read /nonexistent/app.png: "),
              true);
    EXPECT_EQ(
        call("size", nlohmann::json{{"rid", 77}}).error,
        "invalid args `rid` for command `plugin:image|size`: resource 77 does not exist (closed, or created "
        "by another page) (or is not an image)");
    EXPECT_EQ(table->size("main"), 0U);
}

} // namespace
