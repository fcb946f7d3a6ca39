#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "private_display.hpp"
#include "stand_in_app.hpp"
#include "support/png_decoding.hpp"
#include "window_capture/capture_command.hpp"
#include "window_capture/meeting_window_selection.hpp"
#include "window_capture/x11_capture.hpp"
#include "window_capture/x11_connection.hpp"
#include "window_capture/x11_frame_grabber.hpp"
#include "window_capture/x11_window_enumerator.hpp"

namespace {

using namespace varnu::window_capture;
using varnu::testing::PrivateDisplay;
using varnu::testing::StandInApp;

constexpr unsigned int stand_in_width = 640;
constexpr unsigned int stand_in_height = 480;
const std::string closed_text = "The meeting window closed before it could be captured.";

using Rgb = std::array<std::uint8_t, 3>;
using Picture = std::function<Rgb(unsigned int x, unsigned int y, unsigned int width)>;

// The stand-in's bands: red, green, blue, near-black.
Rgb band_colour(unsigned int x, unsigned int, unsigned int width) {
    constexpr std::array<Rgb, 4> bands{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {6, 6, 6}}};
    return bands[x * 4 / width];
}

// The stand-in's --pattern: a colour of its own for every pixel.
Rgb pattern_colour(unsigned int x, unsigned int y, unsigned int) {
    return {static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(y & 0xFF),
            static_cast<std::uint8_t>(x >> 8 | (y >> 8) << 4)};
}

// Counts the pixels of a decoded capture that differ from the stand-in's picture.
std::size_t wrong_pixels(const varnu::testing::DecodedPng& image, const Picture& picture) {
    std::size_t wrong = 0;
    for (unsigned int y = 0; y < image.height; ++y) {
        for (unsigned int x = 0; x < image.width; ++x) {
            const std::uint8_t* pixel = image.rgba.data() + (std::size_t{y} * image.width + x) * 4;
            const auto expected = picture(x, y, image.width);
            wrong += (pixel[0] != expected[0] || pixel[1] != expected[1] || pixel[2] != expected[2] ||
                      pixel[3] != 255);
        }
    }
    return wrong;
}

void expect_picture(const std::expected<CaptureResult, std::string>& result, const Picture& picture) {
    ASSERT_TRUE(result.has_value()) << result.error();
    const auto file = varnu::testing::decode_base64(result->png);
    ASSERT_TRUE(file.has_value());
    const auto image = varnu::testing::decode_png(*file);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, stand_in_width);
    EXPECT_EQ(image->height, stand_in_height);
    EXPECT_EQ(wrong_pixels(*image, picture), 0u);
}

void expect_stand_in_pixels(const std::expected<CaptureResult, std::string>& result,
                            const Picture& bands = band_colour) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->non_black, 0.75);
    expect_picture(result, bands);
}

// Shared memory segments that this process created and that still exist.
int leftover_segments() {
    std::ifstream table{"/proc/sysvipc/shm"};
    std::string line;
    std::getline(table, line); // column names
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields{line};
        long key = 0;
        long id = 0;
        long permissions = 0;
        long size = 0;
        long creator = 0;
        fields >> key >> id >> permissions >> size >> creator;
        count += creator == getpid() ? 1 : 0;
    }
    return count;
}

// Runs the real enumeration, then `meanwhile`, as if it happened while the capture ran.
class EnumerateThen final : public WindowEnumerator {
public:
    EnumerateThen(WindowEnumerator& inner, std::function<void()> meanwhile)
        : m_inner(inner), m_meanwhile(std::move(meanwhile)) {}
    std::vector<TopLevelWindow> enumerate_top_level_windows() override {
        auto windows = m_inner.enumerate_top_level_windows();
        m_meanwhile();
        return windows;
    }

private:
    WindowEnumerator& m_inner;
    std::function<void()> m_meanwhile;
};

// What another client does to the stand-in's window, on a connection of its own.
void act_on_window(unsigned long window, const std::function<void(Display*, Window)>& action) {
    const std::unique_ptr<Display, decltype(&XCloseDisplay)> other{XOpenDisplay(nullptr), &XCloseDisplay};
    ASSERT_NE(other, nullptr);
    action(other.get(), window);
    XSync(other.get(), False);
}

std::expected<CaptureResult, std::string> capture_with(
    x11::GrabMethods methods, std::function<void()> meanwhile = [] {}) {
    auto connection = x11::X11Connection::open();
    if (!connection) {
        return std::unexpected{connection.error()};
    }
    x11::X11WindowEnumerator windows{**connection};
    EnumerateThen enumerate_then{windows, std::move(meanwhile)};
    x11::SegmentCache segments;
    x11::X11FrameGrabber grabber{**connection, segments, methods};
    return capture_meeting_window(enumerate_then, grabber);
}

// Where a window's top-left corner is on the screen.
std::pair<int, int> screen_position(unsigned long window) {
    std::pair<int, int> position{};
    act_on_window(window, [&](Display* display, Window target) {
        Window child = None;
        XTranslateCoordinates(display, target, DefaultRootWindow(display), 0, 0, &position.first,
                              &position.second, &child);
    });
    return position;
}

// Asks the window manager to move a window and waits until it has (give or take its frame's border).
void move_window(unsigned long window, int x, int y) {
    act_on_window(window, [&](Display* display, Window target) { XMoveWindow(display, target, x, y); });
    const auto arrived = [&] { return std::abs(screen_position(window).first - x) <= 8; };
    for (int attempt = 0; attempt < 200 && !arrived(); ++attempt) {
        usleep(10'000);
    }
    ASSERT_TRUE(arrived());
}

// A plain white window of another client, kept above everything while it lives.
class CoveringWindow {
public:
    CoveringWindow(int x, int y, unsigned int width, unsigned int height) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = WhitePixel(m_display.get(), DefaultScreen(m_display.get()));
        const Window window = XCreateWindow(m_display.get(), DefaultRootWindow(m_display.get()), x, y, width,
                                            height, 0, CopyFromParent, InputOutput, CopyFromParent,
                                            CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(m_display.get(), window);
        XSync(m_display.get(), False);
    }

private:
    std::unique_ptr<Display, decltype(&XCloseDisplay)> m_display{XOpenDisplay(nullptr), &XCloseDisplay};
};

TEST(X11Capture, ListsTheStandInUnderItsExecutableName) {
    const auto app = StandInApp::start(stand_in_width, stand_in_height);
    auto connection = x11::X11Connection::open();
    ASSERT_TRUE(connection.has_value()) << connection.error();
    x11::X11WindowEnumerator enumerator{**connection};

    const auto windows = enumerator.enumerate_top_level_windows();

    const auto stand_in = std::ranges::find(windows, app->window(), &TopLevelWindow::handle);
    ASSERT_NE(stand_in, windows.end());
    EXPECT_EQ(stand_in->app_name, "zoom");
    EXPECT_EQ(stand_in->window_title, "Stand-in meeting");
    EXPECT_EQ(stand_in->id, static_cast<std::uint32_t>(app->window()));
    EXPECT_EQ(stand_in->tool_window, 0u);
    EXPECT_TRUE(stand_in->on_screen);
    // The window's own size, without the window manager's frame: what the capture reads.
    EXPECT_EQ(stand_in->width, stand_in_width);
    EXPECT_EQ(stand_in->height, stand_in_height);
}

TEST(X11Capture, CapturesTheStandInsPixelsWithEveryGrabMethod) {
    const auto app = StandInApp::start(stand_in_width, stand_in_height);
    expect_stand_in_pixels(capture_meeting_window());
    for (const auto methods : {x11::GrabMethods{true, true}, x11::GrabMethods{true, false},
                               x11::GrabMethods{false, true}, x11::GrabMethods{false, false}}) {
        SCOPED_TRACE(std::string{"composite "} + (methods.composite ? "on" : "off") + ", shared memory " +
                     (methods.shared_memory ? "on" : "off"));
        expect_stand_in_pixels(capture_with(methods));
    }
    EXPECT_EQ(leftover_segments(), 0);
}

// The picture is the window's own wherever another window covers it or the screen ends.
TEST(X11Capture, CapturesEveryPixelOfACoveredOrHalfOffScreenWindow) {
    const auto app = StandInApp::start(stand_in_width, stand_in_height, {"--pattern"});
    {
        const auto [left, top] = screen_position(app->window());
        const CoveringWindow cover{left + 100, top + 50, 300, 200};
        SCOPED_TRACE("covered");
        expect_picture(capture_meeting_window(), pattern_colour);
    }
    const int screen_width = [] {
        const std::unique_ptr<Display, decltype(&XCloseDisplay)> display{XOpenDisplay(nullptr),
                                                                         &XCloseDisplay};
        return DisplayWidth(display.get(), DefaultScreen(display.get()));
    }();
    move_window(app->window(), screen_width - static_cast<int>(stand_in_width / 2), 100);
    SCOPED_TRACE("half off screen");
    expect_picture(capture_meeting_window(), pattern_colour);
}

// A client that paints its background first and its picture a moment later is read once it has finished,
// not after its first step.
TEST(X11Capture, CapturesTheFinishedPictureOfAClientThatPaintsInSteps) {
    const auto app = StandInApp::start(stand_in_width, stand_in_height, {"--pattern", "--two-step"});
    const auto [left, top] = screen_position(app->window());
    const CoveringWindow cover{left + 100, top + 50, 400, 230};
    for (int capture = 1; capture <= 6; ++capture) {
        SCOPED_TRACE("capture " + std::to_string(capture));
        expect_picture(capture_meeting_window(), pattern_colour);
    }
}

// A client that paints nothing (here: stopped) leaves nothing to capture within the frame wait when the
// screen does not show all of its window.
TEST(X11Capture, AnswersNoFrameWhenTheClientDoesNotPaint) {
    const auto app = StandInApp::start(stand_in_width, stand_in_height);
    const auto [left, top] = screen_position(app->window());
    const CoveringWindow cover{left + 100, top + 50, 300, 200};
    kill(app->pid(), SIGSTOP);
    const auto result = capture_meeting_window();
    kill(app->pid(), SIGCONT);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "The meeting window produced no frame to capture.");
}

// Every TrueColor depth an X server offers is read through its visual's masks. The near-black band comes
// back as the server could hold it: 5 and 6 bits a colour at depth 16.
TEST(X11Capture, CapturesDisplaysOfEveryTrueColourDepth) {
    struct Case {
        unsigned int depth;
        Rgb near_black;
    };
    for (const Case c : {Case{16, {8, 4, 8}}, Case{24, {6, 6, 6}}, Case{30, {6, 6, 6}}}) {
        SCOPED_TRACE("depth " + std::to_string(c.depth));
        // A fresh display and window manager on a loaded machine now and then never map the stand-in;
        // that says nothing of the capture, so such a start is tried once more on a new display.
        std::unique_ptr<PrivateDisplay> display;
        std::unique_ptr<StandInApp> app;
        for (int attempt = 1; !app; ++attempt) {
            display.reset();
            display = PrivateDisplay::start(c.depth);
            try {
                app = StandInApp::start(stand_in_width, stand_in_height);
            } catch (const std::runtime_error&) {
                if (attempt == 2) {
                    throw;
                }
            }
        }
        expect_stand_in_pixels(capture_meeting_window(),
                               [&](unsigned int x, unsigned int y, unsigned int width) {
                                   return x * 4 / width == 3 ? c.near_black : band_colour(x, y, width);
                               });
    }
}

// The least size is checked on the rectangle the picture shows: a window that passes gives a picture of at
// least 320 × 240, and a smaller one is refused whatever its frame adds.
TEST(X11Capture, ChecksTheLeastSizeOnTheCapturedRectangle) {
    struct Case {
        unsigned int width, height;
        bool accepted;
    };
    for (const Case c : {Case{320, 240, true}, Case{319, 240, false}, Case{320, 239, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const auto app = StandInApp::start(c.width, c.height);
        const auto result = capture_meeting_window();
        if (!c.accepted) {
            EXPECT_EQ(result, std::unexpected{selection_error_message(WindowSelectionError::NoLargeWindow)});
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error();
        const auto image = varnu::testing::decode_png(*varnu::testing::decode_base64(result->png));
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
    }
}

// The command keeps one shared memory segment between captures of a size, frees it for another size, and
// leaves none behind when it goes.
TEST(X11Capture, KeepsOneSegmentForCapturesOfOneSize) {
    {
        MeetingWindowCapture capture;
        {
            const auto app = StandInApp::start(stand_in_width, stand_in_height);
            expect_stand_in_pixels(capture.capture());
            expect_stand_in_pixels(capture.capture());
            EXPECT_EQ(leftover_segments(), 1);
        }
        const auto larger = StandInApp::start(stand_in_width + 16, stand_in_height);
        ASSERT_TRUE(capture.capture().has_value());
        EXPECT_EQ(leftover_segments(), 1);
    }
    EXPECT_EQ(leftover_segments(), 0);
}

TEST(X11Capture, AnswersTheSelectionSentencesForMissingMinimisedAndToolWindows) {
    const std::unexpected no_meeting_app{selection_error_message(WindowSelectionError::NoMeetingApp)};
    EXPECT_EQ(capture_meeting_window(), no_meeting_app);
    {
        const auto app = StandInApp::start(stand_in_width, stand_in_height);
        act_on_window(app->window(), [](Display* display, Window window) {
            XIconifyWindow(display, window, DefaultScreen(display));
        });
        // The window manager unmaps an iconified window in its own time.
        std::expected<CaptureResult, std::string> result;
        for (int attempt = 0; attempt < 100; ++attempt) {
            result = capture_meeting_window();
            if (result == no_meeting_app) {
                break;
            }
            usleep(20'000);
        }
        EXPECT_EQ(result, no_meeting_app);
    }
    const auto tool = StandInApp::start(stand_in_width, stand_in_height, {"--utility"});
    EXPECT_EQ(capture_meeting_window(),
              std::unexpected{selection_error_message(WindowSelectionError::NoLargeWindow)});
}

TEST(X11Capture, AnswersTheClosedSentenceWhenTheWindowGoesAwayMidCapture) {
    const std::vector<std::pair<const char*, std::function<void(Display*, Window)>>> goings{
        {"destroyed", [](Display* display, Window window) { XDestroyWindow(display, window); }},
        {"unmapped", [](Display* display, Window window) { XUnmapWindow(display, window); }},
    };
    for (const auto& [name, going] : goings) {
        for (const bool composite : {true, false}) {
            SCOPED_TRACE(std::string{name} + (composite ? " (composite)" : " (screen)"));
            const auto app = StandInApp::start(stand_in_width, stand_in_height);
            const auto result =
                capture_with({composite, true}, [&, going = going] { act_on_window(app->window(), going); });
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), closed_text);
        }
    }
}

// The wait for a client's painting ends as soon as its window goes; here the client paints nothing (it is
// stopped), so only the window's going can end the wait before its limit.
TEST(X11Capture, AnswersClosedAtOnceWhenTheWindowGoesDuringTheWaitForPainting) {
    const std::vector<std::pair<const char*, std::function<void(const StandInApp&)>>> goings{
        {"destroyed",
         [](const StandInApp& app) {
             act_on_window(app.window(),
                           [](Display* display, Window window) { XDestroyWindow(display, window); });
         }},
        {"unmapped",
         [](const StandInApp& app) {
             act_on_window(app.window(),
                           [](Display* display, Window window) { XUnmapWindow(display, window); });
         }},
        {"application killed", [](const StandInApp& app) { kill(app.pid(), SIGKILL); }},
    };
    for (const auto& [name, going] : goings) {
        SCOPED_TRACE(name);
        const auto app = StandInApp::start(stand_in_width, stand_in_height);
        const auto [left, top] = screen_position(app->window());
        const CoveringWindow cover{left + 100, top + 50, 300, 200};
        kill(app->pid(), SIGSTOP);
        std::thread meanwhile{[&, going = going] {
            std::this_thread::sleep_for(std::chrono::milliseconds{300});
            going(*app);
        }};
        const auto started = std::chrono::steady_clock::now();
        const auto result = capture_meeting_window();
        const auto took = std::chrono::steady_clock::now() - started;
        meanwhile.join();
        kill(app->pid(), SIGCONT);
        EXPECT_EQ(result, std::unexpected{closed_text});
        EXPECT_LT(took, std::chrono::seconds{1});
    }
}

TEST(X11Capture, AnswersUnavailableWithoutAnXDisplay) {
    const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    const auto without = capture_meeting_window();
    setenv("DISPLAY", ":65000", 1);
    const auto unreachable = capture_meeting_window();
    setenv("DISPLAY", display.c_str(), 1);

    EXPECT_EQ(
        without,
        std::unexpected{std::string{
            "Windows screen capture is unavailable: no X display is set. Needs Windows 10 1903 or later."}});
    EXPECT_EQ(unreachable,
              std::unexpected{std::string{
                  "Windows screen capture is unavailable: cannot open X display \":65000\". Needs "
                  "Windows 10 1903 or later."}});
}

} // namespace
