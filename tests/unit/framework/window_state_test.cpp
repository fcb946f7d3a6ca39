/*
 * Tests the window-state extension and the file format it saves to. The format half formats and
 * parses a JSON object that maps window labels to records of ten members, and it checks the exact
 * error text for each kind of bad input. The extension half simulates whole application runs over
 * one fake runtime and one temporary config folder, so the file that one run writes in on_exit is
 * what the next run's initialize reads back. Each test moves fake window fields, reports them
 * through on_window_changed or on_window_closing, and then checks either the saved record or the
 * geometry the next run applies to a new window.
 */
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "framework/facilities/window_state_extension.hpp"
#include "framework/facilities/window_state_file.hpp"
#include "framework/runtime/file_descriptor.hpp"
#include "support/file_contents.hpp"
#include "support/temp_directory.hpp"
#include "unit/framework/facility_fakes.hpp"

namespace {

using trellis::testing::FakeRuntime;
using trellis::testing::read_file;

// Creates the parent folders first, because a fresh temporary directory does not yet contain the
// config folder; the stream then replaces any earlier contents of the file.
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

// The initializer gives width, height, x, y, prev_x, prev_y, maximized, visible, decorated and
// fullscreen, in the order they appear in the text. The empty map formats as "{}\n", not as an
// empty string.
TEST(WindowStateFile, WritesTheTenMembersInOrderAndReadsThemBack) {
    const trellis::SavedWindowStates states{
        {"main", {1280, 800, -20, 40, -20, 40, false, true, true, false}}};
    EXPECT_EQ(trellis::format_window_state_file(states), main_only_file);
    EXPECT_EQ(trellis::parse_window_state_file(main_only_file), states);
    EXPECT_EQ(trellis::format_window_state_file({}), "{}\n");
}

// Each case pairs an input with its full error text, which names the window and the member.
// Members are checked in order, so only the first bad or missing one is reported. Worked bounds:
// 4294967296 is 2^32, one past the unsigned 32-bit range, and 2147483648 is 2^31, one past the
// signed maximum. 1.5 is refused as a non-integer, and 0 is refused where a boolean is expected,
// so there is no coercion between types. For a NUL byte the column is its position: after the four
// characters {"ma the NUL is at column 5.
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
    // ASSERT ends the test on an unexpected success, so error() is never called on a result that
    // holds a value.
    for (const auto& [text, error] : corrupt) {
        const auto parsed = trellis::parse_window_state_file(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error(), error);
    }
    // For truncated or empty text only the failure is checked, not the message.
    EXPECT_FALSE(trellis::parse_window_state_file("{\"main\": {").has_value());
    EXPECT_FALSE(trellis::parse_window_state_file("").has_value());
}

class WindowStateTest : public ::testing::Test {
protected:
    // The config folder is a subfolder that does not exist yet, so the extension has to create it
    // when it saves.
    void SetUp() override { runtime->config_dir = directory.path() / "ai.tarnwell.app"; }

    // The tests read and write this path directly, so the extension must store its file under
    // exactly this name inside config_dir.
    std::filesystem::path file() const { return directory.path() / "ai.tarnwell.app" / ".window-state.json"; }

    // One run of the application: the extension starts, the windows are created, the pages change them.
    template <class Change>
    void run_application(Change change, std::string* error_output = nullptr) {
        // Clearing the windows and replacing the extension leaves no state in memory from an
        // earlier run; only the file carries over.
        runtime->windows.clear();
        // The excluded labels are created in every run but are never saved or restored. Visibility
        // and decoration are missing from the restored flags, so they are written to the file but
        // not applied on the next run.
        extension = trellis::make_window_state_extension(
            {.excluded_windows = {"pill", "live-alert", "live-call"},
             .restored = trellis::window_state::size | trellis::window_state::position |
                         trellis::window_state::maximized | trellis::window_state::fullscreen});
        ::testing::internal::CaptureStderr();
        // initialize is where the file is read, and problems with it are reported as a line on
        // stderr. Callers that pass no error_output expect no output at all.
        ASSERT_TRUE(extension->initialize(app, nullptr).has_value());
        const auto output = ::testing::internal::GetCapturedStderr();
        if (error_output != nullptr) {
            *error_output = output;
        } else {
            EXPECT_EQ(output, "");
        }
        // Windows are created only after initialize, so the loaded state is available when each
        // on_window_created applies it. Each window gets the desktop work areas first, so that the
        // restored geometry can be fitted to them.
        for (const auto* label : {"main", "pill", "live-alert", "live-call"}) {
            const auto window = runtime->add_window(label);
            window->work_areas_value = desktop;
            extension->on_window_created(app, *window);
        }
        // The change runs after creation and before on_exit, which writes the file from what the
        // extension tracked and what the windows report.
        change(*runtime);
        extension->on_exit(app);
    }

    // What the desktop reports of a window: it moved, was resized or changed state.
    void changed(const std::string& label) { extension->on_window_changed(app, *runtime->windows.at(label)); }

    // Returns nullopt when the file is missing, cannot be parsed or has no entry for the label, so
    // a comparison with an expected record fails instead of throwing.
    std::optional<trellis::SavedWindowState> saved(const std::string& label) const {
        const auto states = trellis::parse_window_state_file(read_file(file()));
        if (!states || !states->contains(label)) {
            return std::nullopt;
        }
        return states->at(label);
    }

    trellis::testing::TempDirectory directory;
    std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>();
    trellis::AppHandle app{runtime};
    std::unique_ptr<trellis::Extension> extension;
    // One 1920 × 1080 work area at the origin; some tests replace it before a run.
    std::vector<trellis::Area> desktop{{{0, 0}, {1920, 1080}}};
};

// Maximised (or fullscreen) by the desktop: at 0, 0 over the whole screen.
void maximise(trellis::testing::FakeWindow& main, bool fullscreen = false) {
    // The two states are set so that they exclude each other, and the geometry is set to the whole
    // of the default desktop.
    main.maximized = !fullscreen;
    main.fullscreen = fullscreen;
    main.size_value = {1920, 1080};
    main.position_value = {0, 0};
}

// The first run needs no changed() call, because on_exit reads the geometry the window reports at
// that moment. The file then equals main_only_file exactly, because the change to pill is not
// saved. In the second run pill keeps 800 × 600, the size of a new fake window, which shows that
// nothing was restored into it.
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

// The second run never reports a change and exits maximised, hidden and undecorated. The record
// still holds the 1000 × 700 at 100, 50 restored from the first run, with only the flags taken
// from the window. In the third run the window is maximised again but visible, because visibility
// is not restored.
TEST_F(WindowStateTest, AMaximisedWindowKeepsItsNormalGeometryAndVisibilityIsNotRestored) {
    run_application([](FakeRuntime& runtime) {
        auto& main = *runtime.windows["main"];
        main.size_value = {1000, 700};
        main.position_value = {100, 50};
    });
    run_application([](FakeRuntime& runtime) {
        auto& main = *runtime.windows["main"];
        maximise(main);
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

// Each report made while the window is in its normal state updates the tracked normal geometry.
// The maximised report at 0, 0, 1920 × 1080 does not, so the record keeps 900 × 650 at 100, 120.
// In the second run the move to 300, 200 is tracked, and the fullscreen report at 0, 0 is not,
// which saves fullscreen true and maximized false.
TEST_F(WindowStateTest, FollowsTheNormalGeometryWhileTheWindowIsMaximisedAndRestored) {
    run_application([&](FakeRuntime& runtime) {
        auto& main = *runtime.windows["main"];
        main.size_value = {900, 650};
        changed("main");
        main.position_value = {100, 120};
        changed("main");
        maximise(main);
        changed("main");
    });
    EXPECT_EQ(saved("main"),
              (trellis::SavedWindowState{900, 650, 100, 120, 100, 120, true, true, true, false}));

    run_application([&](FakeRuntime& runtime) {
        auto& main = *runtime.windows["main"];
        EXPECT_EQ(main.size_value, (trellis::Size{900, 650}));
        EXPECT_EQ(main.position_value, (trellis::Position{100, 120}));
        EXPECT_TRUE(main.maximized);
        main.maximized = false;
        changed("main");
        main.position_value = {300, 200};
        changed("main");
        main.fullscreen = true;
        main.position_value = {0, 0};
        changed("main");
    });
    EXPECT_EQ(saved("main"),
              (trellis::SavedWindowState{900, 650, 300, 200, 300, 200, false, true, true, true}));
}

TEST_F(WindowStateTest, AWindowMaximisedUnderItsFullscreenStaysMaximised) {
    // While a window is fullscreen the desktop reports it as not maximised, even one that comes back
    // maximised when it leaves fullscreen.
    const auto fullscreen_over_maximised = [&](trellis::testing::FakeWindow& main) {
        // A fullscreen report saying maximized false must not clear the maximised state learned
        // earlier. The same report is repeated after a restore to check that the record stays
        // unchanged.
        main.maximized = false;
        main.fullscreen = true;
        changed("main");
    };
    run_application([&](FakeRuntime& runtime) {
        auto& main = *runtime.windows["main"];
        main.size_value = {900, 650};
        main.position_value = {100, 120};
        changed("main");
        main.maximized = true;
        changed("main");
        fullscreen_over_maximised(main);
    });
    const trellis::SavedWindowState expected{900, 650, 100, 120, 100, 120, true, true, true, true};
    EXPECT_EQ(saved("main"), expected);

    run_application([&](FakeRuntime& runtime) {
        auto& main = *runtime.windows["main"];
        EXPECT_TRUE(main.maximized);
        EXPECT_TRUE(main.fullscreen);
        fullscreen_over_maximised(main);
    });
    EXPECT_EQ(saved("main"), expected);
}

// The window maximised (or fullscreen) at 0, 0 from 900 × 600 at 100, 50, then hidden: off screen it still
// answers its maximised geometry, as a desktop may leave it.
void maximise_then_hide(trellis::testing::FakeWindow& main, bool fullscreen,
                        const std::function<void()>& changed) {
    // Makes three reports in turn: the normal geometry, the maximised or fullscreen geometry, and
    // then the hidden window that still reports the maximised size.
    main.size_value = {900, 600};
    main.position_value = {100, 50};
    changed();
    maximise(main, fullscreen);
    changed();
    main.visible = false;
    changed();
}

// placed is what was set on the window while it was hidden. A placed position or size replaces
// only that part of the saved normal geometry, and nothing placed keeps 900 × 600 at 100, 50. In
// the fullscreen case the record stores fullscreen true and maximized false. A window shown again
// stays maximised, so its placed position 300, 200 is still the one saved.
TEST_F(WindowStateTest, AMaximisedOrFullscreenWindowPlacedOffScreenKeepsWhatWasPlaced) {
    struct Case {
        const char* what;
        bool fullscreen;
        trellis::OffScreenPlacement placed;
        bool shown_again;
        trellis::SavedWindowState saved;
    };
    const std::vector<Case> cases{
        {"nothing placed", false, {}, false, {900, 600, 100, 50, 100, 50, true, false, true, false}},
        {"moved",
         false,
         {trellis::Position{300, 200}, {}},
         false,
         {900, 600, 300, 200, 300, 200, true, false, true, false}},
        {"resized",
         false,
         {{}, trellis::Size{700, 500}},
         false,
         {700, 500, 100, 50, 100, 50, true, false, true, false}},
        {"fullscreen, moved and resized",
         true,
         {trellis::Position{200, 150}, trellis::Size{700, 500}},
         false,
         {700, 500, 200, 150, 200, 150, false, false, true, true}},
        // Back on screen maximised, it answers its maximised geometry again.
        {"moved, then shown",
         false,
         {trellis::Position{300, 200}, {}},
         true,
         {900, 600, 300, 200, 300, 200, true, true, true, false}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        // Without this, the previous case's record would be restored into this run and change what
        // is tracked.
        std::filesystem::remove(file());
        run_application([&](FakeRuntime& runtime) {
            auto& main = *runtime.windows["main"];
            maximise_then_hide(main, entry.fullscreen, [&] { changed("main"); });
            main.placed = entry.placed;
            changed("main");
            main.visible = entry.shown_again;
            changed("main");
        });
        EXPECT_EQ(saved("main"), entry.saved);
    }
}

// Once the window is visible and unmaximised it reports its own geometry again, so the later move
// to 400, 300 is tracked. The final maximise keeps that position in the record.
TEST_F(WindowStateTest, AWindowPlacedOffScreenFollowsTheDesktopOnceRestoredOnScreen) {
    run_application([&](FakeRuntime& runtime) {
        auto& main = *runtime.windows["main"];
        maximise_then_hide(main, false, [&] { changed("main"); });
        main.placed.position = trellis::Position{300, 200};
        changed("main");
        main.visible = true;
        changed("main");
        main.maximized = false;
        main.placed = {};
        main.size_value = {900, 600};
        main.position_value = {300, 200};
        changed("main");
        main.position_value = {400, 300};
        changed("main");
        maximise(main);
        changed("main");
    });
    EXPECT_EQ(saved("main"),
              (trellis::SavedWindowState{900, 600, 400, 300, 400, 300, true, true, true, false}));
}

// on_window_closing captures the state before the window leaves the runtime, and on_exit still
// writes it. The expected record has 1000 × 700 at the fake window's starting 0, 0, with decorated
// false saved as it was at closing.
TEST_F(WindowStateTest, AWindowClosedBeforeTheExitKeepsTheStateItClosedWith) {
    run_application([&](FakeRuntime& runtime) {
        auto& main = *runtime.windows["main"];
        main.size_value = {1000, 700};
        main.decorated = false;
        extension->on_window_closing(app, main);
        runtime.windows.erase("main");
    });
    EXPECT_EQ(saved("main"), (trellis::SavedWindowState{1000, 700, 0, 0, 0, 0, false, true, false, false}));
}

// Worked cases: a saved size larger than every area is cut to the monitor, for example 100000 →
// 1920 × 1050 at 0, 0. On the second monitor 3000 × 3000 becomes 1280 × 1024 and keeps x 2000.
// With that monitor gone, x moves to 1920 − 900 = 1020. Far off, the position ends at 2300 = 1920
// + 1280 − 900 and at y 0. With no areas reported, the geometry is applied unchanged.
TEST_F(WindowStateTest, ASavedGeometryIsFittedToTheMonitorsThereAreNow) {
    const trellis::Area primary{{0, 0}, {1920, 1050}};
    const trellis::Area second{{1920, 0}, {1280, 1024}};
    struct Case {
        const char* what;
        trellis::SavedWindowState saved;
        std::vector<trellis::Area> areas;
        trellis::Size size;
        trellis::Position position;
    };
    const std::vector<Case> cases{
        {"fits", {1280, 800, -20, 40, -20, 40}, {primary}, {1280, 800}, {-20, 40}},
        {"larger than its monitor", {100000, 100000, 0, 0, 0, 0}, {primary}, {1920, 1050}, {0, 0}},
        {"on the second monitor",
         {3000, 3000, 2000, 100, 2000, 100},
         {primary, second},
         {1280, 1024},
         {2000, 100}},
        {"on a monitor that has gone", {900, 650, 2000, 100, 2000, 100}, {primary}, {900, 650}, {1020, 100}},
        {"far off", {900, 650, 50000, -50000, 0, 0}, {second, primary}, {900, 650}, {2300, 0}},
        {"off and huge", {100000, 100000, -60000, 60000, 0, 0}, {primary}, {1920, 1050}, {0, 0}},
        {"the desktop does not tell", {100000, 100000, 5, 6, 5, 6}, {}, {100000, 100000}, {5, 6}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        // Only six members are given; the four flags take their defaults.
        write_text(file(), trellis::format_window_state_file({{"main", entry.saved}}));
        desktop = entry.areas;
        run_application([&](FakeRuntime& runtime) {
            auto& main = *runtime.windows["main"];
            EXPECT_EQ(main.size_value, entry.size);
            EXPECT_EQ(main.position_value, entry.position);
        });
    }
}

// A corrupt file costs one stderr line holding its path and the parse error. The run then keeps
// its own geometry, and on_exit replaces the file with a valid one.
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

TEST_F(WindowStateTest, AReaderOfTheOldFileStillReadsItWholeAfterASave) {
    // The reader opens the old file before the save. After the save it still reads the old text
    // whole, so the save must not change that file's bytes in place.
    write_text(file(), std::string{main_only_file});
    std::ifstream reader{file(), std::ios::binary};
    ASSERT_TRUE(reader.is_open());
    run_application([](FakeRuntime& runtime) { runtime.windows["main"]->size_value = {640, 480}; });
    EXPECT_EQ((std::string{std::istreambuf_iterator<char>{reader}, {}}), main_only_file);
    EXPECT_EQ(saved("main").value_or(trellis::SavedWindowState{}).width, 640U);
}

TEST_F(WindowStateTest, ASaveRemovesWhatAKilledSaveLeftBesideTheFileButNotASaveInProgress) {
    const auto beside = [&](const std::string& suffix) {
        return file().parent_path() / (file().filename().string() + suffix);
    };
    // All three names are the file name plus a ".new-" suffix. Only the one that is neither locked
    // nor outside the naming used for saves may be removed.
    const auto killed_save = beside(".new-Ab12Cd");
    const auto save_in_progress = beside(".new-Xy34Zw");
    const auto someone_elses = beside(".new-notes");
    for (const auto& path : {killed_save, save_in_progress, someone_elses}) {
        write_text(path, "{\"main\": {\"wid");
    }
    // Another instance writing its own state at this moment holds its file locked.
    const trellis::FileDescriptor writer{::open(save_in_progress.c_str(), O_WRONLY | O_CLOEXEC)};
    ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);

    run_application([](FakeRuntime& runtime) { runtime.windows["main"]->size_value = {640, 480}; });

    EXPECT_FALSE(std::filesystem::exists(killed_save));
    EXPECT_TRUE(std::filesystem::exists(save_in_progress));
    EXPECT_TRUE(std::filesystem::exists(someone_elses));
    EXPECT_EQ(saved("main").value_or(trellis::SavedWindowState{}).width, 640U);
}

// Makes a pipe where the file should be. Should the pipe ever be opened for reading in blocking mode, a
// writer comes after a while and ends the read, so that the test fails rather than hangs.
class PipeInPlace {
public:
    // Creates a named pipe at the path. The thread waits until a stop is requested or 3 s have
    // passed, then opens the write end without blocking. By POSIX that open fails with no reader
    // present, and when a reader is present the open and close end its blocked read with end of
    // file. std::jthread asks for a stop and joins on destruction, and it is destroyed before
    // m_path, which it reads.
    explicit PipeInPlace(const std::filesystem::path& path) : m_path{path} {
        std::filesystem::create_directories(path.parent_path());
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        m_writer = std::jthread{[this](std::stop_token stop) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{3};
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds{10});
            }
            if (const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
                ::close(fd);
            }
        }};
    }
    PipeInPlace(const PipeInPlace&) = delete;
    PipeInPlace& operator=(const PipeInPlace&) = delete;

private:
    std::filesystem::path m_path;
    std::jthread m_writer;
};

// Each case puts something other than a small regular file at the path. initialize must return
// within one second and print one line with the reason, and the window then keeps the default 800
// × 600. The link points to a valid file, so it is refused for being a link.
TEST_F(WindowStateTest, OnlyASmallRegularFileIsRead) {
    const auto elsewhere = directory.path() / "elsewhere.json";
    write_text(elsewhere, trellis::format_window_state_file({{"main", {640, 480, 5, 6, 5, 6}}}));
    std::string oversized = trellis::format_window_state_file({{"main", {640, 480, 5, 6, 5, 6}}});
    // Pads the formatted text with spaces to 1048577 bytes, one past the 1 MiB limit. The text
    // would parse, so only its size can cause the refusal.
    oversized.append((1 << 20) + 1 - oversized.size(), ' ');
    std::optional<PipeInPlace> pipe;
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"a pipe", [&] { pipe.emplace(file()); }, "it is not a regular file"},
        {"a link", [&] { std::filesystem::create_symlink(elsewhere, file()); }, "it is a symbolic link"},
        {"too large", [&] { write_text(file(), oversized); }, "it is larger than 1048576 bytes"},
        {"a folder", [&] { std::filesystem::create_directories(file()); }, "it is not a regular file"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        // remove_all, because the folder case leaves a directory at the path.
        std::filesystem::remove_all(file());
        entry.make();
        const auto started = std::chrono::steady_clock::now();
        runtime->windows.clear();
        extension = trellis::make_window_state_extension({});
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(extension->initialize(app, nullptr).has_value());
        const auto error_output = ::testing::internal::GetCapturedStderr();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds{1});
        EXPECT_EQ(error_output, "[varnu] ignoring the window-state file " + file().string() +
                                    " (it will be rewritten): " + entry.reason + "\n");
        const auto main = runtime->add_window("main");
        extension->on_window_created(app, *main);
        EXPECT_EQ(main->size_value, (trellis::Size{800, 600}));
        // Stops the pipe's writer thread before the next case deletes the path.
        pipe.reset();
    }
}

// The file holds pill, which is excluded, and settings, which is never created in the run. After
// the save it holds main and settings: excluded labels are dropped, and labels of windows that did
// not open are kept as read.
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
    // A regular file stands where the config folder should be. Reading at initialize prints
    // nothing; the only output is one line from the failed save at exit.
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
