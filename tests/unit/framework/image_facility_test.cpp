/*
 * Checks the image facility's commands: making images from pixels or from bytes, reading back
 * their size and pixels, and the exact errors for bad arguments. The fixture's decoder records
 * every header it receives, so the tests can show that format detection, header checks and the
 * pixel cap all run before any decoding. Further tests cover a decode still waiting on a worker
 * when its page goes, a per-page pixel budget that is freed by closing images or by the page
 * going, and pixels answered as JSON numbers when the responder carries only JSON.
 */
#include <gtest/gtest.h>

#include "framework/facilities/image_extension.hpp"
#include "framework/facilities/resources_extension.hpp"
#include "support/image_headers.hpp"
#include "unit/framework/facility_fakes.hpp"

namespace {

using trellis::testing::call_command;
using trellis::testing::FakeRuntime;

const std::vector<std::uint8_t> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0};

// Only the leading bytes decide the format. Shortened signatures, the signatures of other formats
// and empty data all give no format.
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

// The first argument is the declared chunk length. The header reader takes only 13, as the header
// tests show.
std::vector<std::uint8_t> png_header(std::uint32_t width, std::uint32_t height) {
    return trellis::testing::png_first_chunk(13, "IHDR", width, height);
}

// Puts the start-of-image marker in front, so that the frame segment comes right after it.
std::vector<std::uint8_t> jpeg_header(std::uint16_t width, std::uint16_t height) {
    auto bytes = trellis::testing::jpeg_frame(0xc0, width, height);
    bytes.insert(bytes.begin(), {0xff, 0xd8});
    return bytes;
}

// Every call goes through call_command, so a command the extension does not handle shows up as the
// error "not handled".
struct ImageFixture : ::testing::Test {
    trellis::testing::Answer call(std::string_view command, trellis::InvokeArgs args) {
        return call_command(*image, app, command, std::move(args));
    }

    std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>();
    trellis::AppHandle app{runtime};
    std::shared_ptr<trellis::ResourceTable> table = std::make_shared<trellis::ResourceTable>();
    std::vector<trellis::ImageHeader> decoded;
    std::unique_ptr<trellis::Extension> image = trellis::make_image_extension(
        table,
        [this](std::span<const std::uint8_t>, const trellis::ImageHeader& header)
            -> std::expected<std::shared_ptr<trellis::Image>, std::string> {
            // The header is recorded before anything is decided, so `decoded` lists every decode
            // that ran, in order. JPEG is always refused; any other format becomes a 1 × 1 image
            // with pixels 1, 2, 3, 4.
            decoded.push_back(header);
            if (header.format == trellis::ImageFormat::jpeg) {
                return std::unexpected{std::string{"not a valid jpeg image: premature end"}};
            }
            return std::make_shared<trellis::Image>(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
        },
        [](std::move_only_function<void()> task) { task(); });
};

TEST_F(ImageFixture, KeepsNewAndDecodedImagesAndDescribesThem) {
    const auto made = call(
        "new", nlohmann::json{{"rgba", {0, 0, 0, 255, 255, 255, 255, 255}}, {"width", 2}, {"height", 1}});
    ASSERT_TRUE(made.value.has_value()) << made.error.value_or("");
    EXPECT_EQ(call("size", nlohmann::json{{"rid", *made.value}}).value,
              (nlohmann::json{{"width", 2}, {"height", 1}}));
    EXPECT_EQ(call("rgba", nlohmann::json{{"rid", *made.value}}).bytes,
              (trellis::Bytes{0, 0, 0, 255, 255, 255, 255, 255}));

    // Both forms of argument are taken: raw bytes as the whole argument, and a `bytes` array
    // inside an object. Each reaches the decoder with the size from its own header.
    const auto from_raw = call("from_bytes", png_header(1, 1));
    ASSERT_TRUE(from_raw.value.has_value()) << from_raw.error.value_or("");
    EXPECT_EQ(call("rgba", nlohmann::json{{"rid", *from_raw.value}}).bytes, (trellis::Bytes{1, 2, 3, 4}));
    EXPECT_TRUE(call("from_bytes", nlohmann::json{{"bytes", png_header(3, 2)}}).value.has_value());
    EXPECT_EQ(decoded, (std::vector<trellis::ImageHeader>{{trellis::ImageFormat::png, 1, 1},
                                                          {trellis::ImageFormat::png, 3, 2}}));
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
    // The second case has the right count of four but one value above 255, and it still gets the
    // count message. Width 0 and height 100000 fall outside 1 to 4096.
    for (const auto& [error, args] : refused_new) {
        EXPECT_EQ(call("new", args).error, error) << args;
    }
    EXPECT_EQ(call("from_bytes", trellis::Bytes{'h', 'e', 'l', 'l', 'o'}).error,
              "not an image: only PNG and JPEG data can be decoded");
    EXPECT_EQ(call("from_bytes", jpeg_header(16, 16)).error, "not a valid jpeg image: premature end");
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
    // None of the refused calls leaves a resource on the page.
    EXPECT_EQ(table->size("main"), 0U);
}

TEST_F(ImageFixture, RefusesWhatTheHeaderSaysBeforeAnyDecoderRuns) {
    // The cap of 16777216 pixels is 4096 × 4096, so a header of 4097 × 4096 goes over it by 4096
    // pixels.
    const std::string too_large = "the image is too large: at most 16777216 pixels are decoded";
    const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> refused{
        {png_header(20000, 20000), too_large},
        {png_header(4097, 4096), too_large},
        // Products that wrap in 32 bits, to 0 and to 131073.
        {png_header(65536, 65536), too_large},
        {png_header(65537, 65537), too_large},
        {jpeg_header(65000, 65000), too_large},
        {{png_signature.begin(), png_signature.begin() + 8},
         "not a valid png image: no image header (IHDR) at the start"},
        {{0xff, 0xd8, 0xff, 0xda, 0, 2}, "not a valid jpeg image: no frame header before the image data"},
    };
    for (const auto& [bytes, error] : refused) {
        EXPECT_EQ(call("from_bytes", trellis::Bytes{bytes}).error, error);
    }
    // No refused header reached the decoder, including the 65000 × 65000 JPEG, which that decoder
    // would otherwise have refused with premature end.
    EXPECT_TRUE(decoded.empty());
    // Exactly 4096 × 4096 pixels is allowed, and this is the only header that gets decoded in this
    // test.
    EXPECT_TRUE(call("from_bytes", png_header(4096, 4096)).value.has_value());
    EXPECT_EQ(decoded.size(), 1U);
}

TEST_F(ImageFixture, DecodesOnAWorkerAndDropsTheImageOfAPageThatHasGone) {
    // This runtime is built without run_at_once, so it keeps spawned tasks until run_spawned_tasks
    // is called. As a result the call below gets no answer yet, and nothing has been decoded.
    const auto queued = std::make_shared<trellis::testing::FakeAppRuntime>();
    const trellis::AppHandle queued_app{queued};
    auto recorded = trellis::testing::make_call(queued_app, "plugin:image|from_bytes", png_header(2, 2));
    ASSERT_TRUE(image->handle_command("from_bytes", recorded.call));
    EXPECT_EQ(recorded.answer->count, 0);
    EXPECT_TRUE(decoded.empty());

    // The page goes while its one task is still waiting. Running that task then answers with the
    // gone-page error, and no resource is kept for the page.
    image->on_page_gone("main");
    EXPECT_EQ(queued->run_spawned_tasks(), 1);
    EXPECT_EQ(recorded.answer->error, "the page that asked for the image has gone");
    EXPECT_EQ(table->size("main"), 0U);
}

TEST(ImageBudget, RefusesPixelsPastThePagesBudgetUntilSomeAreClosedOrThePageGoes) {
    const trellis::AppHandle app{std::make_shared<FakeRuntime>()};
    // Room for two 2 × 1 images and one 1 × 1 image.
    const auto table = std::make_shared<trellis::ResourceTable>(20);
    const auto image =
        trellis::make_image_extension(table, nullptr, [](std::move_only_function<void()> task) { task(); });
    const auto resources = trellis::make_resources_extension(table);
    // Each image is `width` × 1 with every byte set to 7, so it costs width × 4 bytes of its
    // page's budget. `page` names the page that asks.
    const auto make = [&](int width, std::string page = "main") {
        auto recorded = trellis::testing::make_call(
            app, "plugin:image|new",
            nlohmann::json{{"rgba", std::vector<std::uint8_t>(static_cast<std::size_t>(width) * 4, 7)},
                           {"width", width},
                           {"height", 1}},
            std::move(page));
        EXPECT_TRUE(image->handle_command("new", recorded.call));
        return *recorded.answer;
    };
    const std::string refused =
        "too much image data: a page may hold at most 20 bytes of pixels; close some images first";

    // The first image uses 8 bytes and the second brings the total to 16. A third 2 × 1 image
    // would make 24 and is refused. A 1 × 1 image makes exactly 20, and one more would make 24 and
    // is refused. Page "pill" has a budget of its own.
    const auto first = make(2);
    ASSERT_TRUE(first.value.has_value()) << first.error.value_or("");
    EXPECT_TRUE(make(2).value.has_value());
    EXPECT_EQ(make(2).error, refused);
    EXPECT_TRUE(make(1).value.has_value());
    EXPECT_EQ(make(1).error, refused);
    EXPECT_TRUE(make(2, "pill").value.has_value());

    // Closing the first image frees its 8 bytes and leaves 12. A 2 × 1 image then fits again at
    // 20, while a 1 × 1 image still would not.
    EXPECT_EQ(call_command(*resources, app, "close", nlohmann::json{{"rid", *first.value}}).value, nullptr);
    EXPECT_TRUE(make(2).value.has_value());
    EXPECT_EQ(make(1).error, refused);

    // The page going, reported to the resources facility that shares the table, frees the page's
    // whole budget. The full 20 bytes then fill again, and exactly three images remain on the
    // page.
    resources->on_page_gone("main");
    EXPECT_TRUE(make(2).value.has_value());
    EXPECT_TRUE(make(2).value.has_value());
    EXPECT_TRUE(make(1).value.has_value());
    EXPECT_EQ(table->size("main"), 3U);
}

// A transport that carries JSON answers only.
class JsonOnlyResponder final : public trellis::Responder {
public:
    // Holds a reference to the caller's optional, which must outlive the responder. A rejection is
    // stored as a JSON string, so it cannot be told apart from a string value.
    explicit JsonOnlyResponder(std::optional<nlohmann::json>& answer) : m_answer{answer} {}
    using Responder::resolve;
    void resolve(nlohmann::json value) override { m_answer = std::move(value); }
    void reject(std::string error) override { m_answer = error; }

private:
    std::optional<nlohmann::json>& m_answer;
};

TEST_F(ImageFixture, AnswersThePixelsAsBytesOrAsByteValuesWhereOnlyJsonTravels) {
    const std::vector<std::uint8_t> pixels{0, 9, 10, 99, 100, 255, 7, 200};
    const auto made = call("new", nlohmann::json{{"rgba", pixels}, {"width", 1}, {"height", 2}});
    ASSERT_TRUE(made.value.has_value()) << made.error.value_or("");
    EXPECT_EQ(call("rgba", nlohmann::json{{"rid", *made.value}}).bytes, pixels);

    std::optional<nlohmann::json> answer;
    // The call is built by hand so that it can use the JSON-only responder. Through that responder
    // the same pixels must arrive as an array of numbers.
    trellis::InvokeCall json_call{"plugin:image|rgba",
                                  nlohmann::json{{"rid", *made.value}},
                                  app,
                                  "main",
                                  "main",
                                  std::make_unique<JsonOnlyResponder>(answer)};
    ASSERT_TRUE(image->handle_command("rgba", json_call));
    EXPECT_EQ(answer, nlohmann::json(pixels));
}

} // namespace
