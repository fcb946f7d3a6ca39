#include <fstream>
#include <gtest/gtest.h>

#include "framework/facilities/window_state_extension.hpp"
#include "framework/facilities/window_state_file.hpp"
#include "support/file_contents.hpp"
#include "support/temp_directory.hpp"
#include "unit/framework/facility_fakes.hpp"

namespace {

using trellis::testing::FakeRuntime;
using trellis::testing::read_file;

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream{path} << text;
}

constexpr std::string_view main_only_file = R"({
  "main": {
    "width": 1280,
    "height": 800,
    "x": -20,
    "y": 40,
    "prev_x": -20,
    "prev_y": 40,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
}
)";

TEST(WindowStateFile, WritesTheTenMembersInOrderAndReadsThemBack) {
    const trellis::SavedWindowStates states{
        {"main", {1280, 800, -20, 40, -20, 40, false, true, true, false}}};
    EXPECT_EQ(trellis::format_window_state_file(states), main_only_file);
    EXPECT_EQ(trellis::parse_window_state_file(main_only_file), states);
    EXPECT_EQ(trellis::format_window_state_file({}), "{}\n");
}

TEST(WindowStateFile, RefusesAnythingButTheFormat) {
    const std::vector<std::pair<std::string, std::string>> corrupt{
        {R"([])", "not a JSON object"},
        {R"({"main": 5})", "window \"main\": not an object"},
        {R"({"main": {"width": 1}})", "window \"main\": \"height\" is missing"},
        {R"({"main": {"width": -1, "height": 1}})",
         "window \"main\": \"width\" is not a unsigned 32-bit integer"},
        {R"({"main": {"width": 4294967296, "height": 1}})",
         "window \"main\": \"width\" is not a unsigned 32-bit integer"},
        {R"({"main": {"width": 1, "height": 1, "x": 2147483648}})",
         "window \"main\": \"x\" is not a signed 32-bit integer"},
        {R"({"main": {"width": 1, "height": 1, "x": 1.5}})",
         "window \"main\": \"x\" is not a signed 32-bit integer"},
        {R"({"main": {"width":1,"height":1,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":0}})",
         "window \"main\": \"maximized\" is not a boolean"},
        // A raw NUL byte, which a reader might take for the end of the text.
        {std::string{main_only_file} + '\0' + "garbage", "parse error at line 15, column 1: raw NUL byte"},
        {'\0' + std::string{main_only_file}, "parse error at line 1, column 1: raw NUL byte"},
        {std::string{R"({"ma)"} + '\0' + R"(in": {}})", "parse error at line 1, column 5: raw NUL byte"},
        {std::string{main_only_file} + '\0', "parse error at line 15, column 1: raw NUL byte"},
    };
    for (const auto& [text, error] : corrupt) {
        const auto parsed = trellis::parse_window_state_file(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error(), error);
    }
    EXPECT_FALSE(trellis::parse_window_state_file("{\"main\": {").has_value());
    EXPECT_FALSE(trellis::parse_window_state_file("").has_value());
}

class WindowStateTest : public ::testing::Test {
protected:
    void SetUp() override { runtime->config_dir = directory.path() / "ai.tarnwell.app"; }

    std::filesystem::path file() const { return directory.path() / "ai.tarnwell.app" / ".window-state.json"; }

    // One run of the application: the extension starts, the windows are created, the pages change them.
    template <class Change>
    void run_application(Change change, std::string* error_output = nullptr) {
        runtime->windows.clear();
        auto extension = trellis::make_window_state_extension(
            {.excluded_windows = {"pill", "live-alert", "live-call"},
             .restored = trellis::window_state::size | trellis::window_state::position |
                         trellis::window_state::maximized | trellis::window_state::fullscreen});
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(extension->initialize(app, nullptr).has_value());
        const auto output = ::testing::internal::GetCapturedStderr();
        if (error_output != nullptr) {
            *error_output = output;
        } else {
            EXPECT_EQ(output, "");
        }
        for (const auto* label : {"main", "pill", "live-alert", "live-call"}) {
            extension->on_window_created(app, *runtime->add_window(label));
        }
        change(*runtime);
        extension->on_exit(app);
    }

    trellis::testing::TempDirectory directory;
    std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>();
    trellis::AppHandle app{runtime};
};

TEST_F(WindowStateTest, SavesTrackedWindowsAtExitAndRestoresThemNextTime) {
    run_application([](FakeRuntime& runtime) {
        runtime.windows["main"]->size_value = {1280, 800};
        runtime.windows["main"]->position_value = {-20, 40};
        runtime.windows["pill"]->size_value = {10, 10};
    });
    EXPECT_EQ(read_file(file()), main_only_file);

    run_application([](FakeRuntime& runtime) {
        const auto& main = *runtime.windows["main"];
        EXPECT_EQ(main.size_value, (trellis::Size{1280, 800}));
        EXPECT_EQ(main.position_value, (trellis::Position{-20, 40}));
        EXPECT_EQ(runtime.windows["pill"]->size_value, (trellis::Size{800, 600}));
    });
}

TEST_F(WindowStateTest, AMaximisedWindowKeepsItsNormalGeometryAndVisibilityIsNotRestored) {
    run_application([](FakeRuntime& runtime) {
        auto& main = *runtime.windows["main"];
        main.size_value = {1000, 700};
        main.position_value = {100, 50};
    });
    run_application([](FakeRuntime& runtime) {
        auto& main = *runtime.windows["main"];
        main.maximized = true;
        main.size_value = {1920, 1080};
        main.position_value = {0, 0};
        main.visible = false;
        main.decorated = false;
    });
    const auto saved = trellis::parse_window_state_file(read_file(file()));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->at("main"),
              (trellis::SavedWindowState{1000, 700, 100, 50, 100, 50, true, false, false, false}));

    run_application([](FakeRuntime& runtime) {
        const auto& main = *runtime.windows["main"];
        EXPECT_TRUE(main.maximized);
        EXPECT_EQ(main.size_value, (trellis::Size{1000, 700}));
        EXPECT_TRUE(main.visible);
    });
}

TEST_F(WindowStateTest, ACorruptFileCostsOneLineAndIsRewritten) {
    write_text(file(), "{\"main\": {\"width\": \"wide\"}}");
    std::string error_output;
    run_application(
        [](FakeRuntime& runtime) {
            runtime.windows["main"]->size_value = {640, 480};
        },
        &error_output);
    EXPECT_EQ(error_output,
              "[varnu] ignoring the window-state file " + file().string() +
                  " (it will be rewritten): window \"main\": \"width\" is not a unsigned 32-bit "
                  "integer\n");
    EXPECT_EQ(runtime->windows["main"]->size_value, (trellis::Size{640, 480}));
    const auto rewritten = trellis::parse_window_state_file(read_file(file()));
    ASSERT_TRUE(rewritten.has_value());
    EXPECT_EQ(rewritten->at("main").width, 640U);
}

TEST_F(WindowStateTest, KeepsOtherWindowsOfTheFileAndDropsExcludedOnes) {
    write_text(file(), R"({"pill": {"width":1,"height":1,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":false,
        "visible":true,"decorated":true,"fullscreen":false},
        "settings": {"width":300,"height":200,"x":5,"y":6,"prev_x":5,"prev_y":6,"maximized":false,
        "visible":true,"decorated":true,"fullscreen":false}})");
    run_application([](FakeRuntime&) {});
    const auto saved = trellis::parse_window_state_file(read_file(file()));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->size(), 2U);
    EXPECT_TRUE(saved->contains("main"));
    EXPECT_EQ(saved->at("settings").width, 300U);
}

TEST_F(WindowStateTest, AnUnwritableFolderCostsOneLineAtExit) {
    write_text(directory.path() / "ai.tarnwell.app", "a file where the folder should be");
    auto extension = trellis::make_window_state_extension({});
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(extension->initialize(app, nullptr).has_value());
    extension->on_window_created(app, *runtime->add_window("main"));
    extension->on_exit(app);
    const auto output = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(output, "[varnu] cannot save the window state: cannot create " +
                          (directory.path() / "ai.tarnwell.app").string() + ": Not a directory\n");
}

} // namespace
