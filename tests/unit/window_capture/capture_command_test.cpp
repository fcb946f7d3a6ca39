/*
 * Drives capture_meeting_window end to end with three fakes: an enumerator that returns a fixed
 * window list, a frame that exposes a tightly packed BGRA buffer, and a grabber that records each
 * handle it is asked for and replies with a scripted frame or failure. Each test builds fresh
 * fakes, calls the command once, and then checks either the success value (a base64 PNG plus the
 * non-black share) or the exact error sentence. The tests require that selection happens before
 * any grab and that the grab uses the window's full 64-bit handle. They also require that frames
 * are scaled and their alpha replaced before encoding.
 */
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "support/png_decoding.hpp"
#include "window_capture/capture_command.hpp"
#include "window_capture/meeting_window_selection.hpp"

namespace {

using namespace varnu::window_capture;

class FakeEnumerator final : public WindowEnumerator {
public:
    explicit FakeEnumerator(std::vector<TopLevelWindow> windows) : m_windows(std::move(windows)) {}
    std::vector<TopLevelWindow> enumerate_top_level_windows() override { return m_windows; }

private:
    std::vector<TopLevelWindow> m_windows;
};

class FakeFrame final : public CapturedFrame {
public:
    FakeFrame(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bgra)
        : m_width(width), m_height(height), m_bgra(std::move(bgra)) {}
    // The row pitch is width * 4, so the frame has no padding. A buffer shorter than width *
    // height * 4 therefore makes the view incomplete, which the no-frame test relies on.
    FrameView view() const override { return FrameView{m_width, m_height, m_width * 4, m_bgra}; }

private:
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::vector<std::uint8_t> m_bgra;
};

// Answers one scripted grab and remembers which window it was asked for.
class FakeGrabber final : public FrameGrabber {
public:
    using Answer = std::expected<std::unique_ptr<CapturedFrame>, CaptureFailure>;
    // The answer is a callable rather than a value because a unique_ptr frame can be handed out
    // only once, so each call builds a fresh reply.
    explicit FakeGrabber(std::function<Answer()> answer) : m_answer(std::move(answer)) {}
    Answer grab_frame(std::uint64_t window_handle) override {
        // The handle is recorded before answering, so a grab that fails still shows up in grabbed.
        grabbed.push_back(window_handle);
        return m_answer();
    }
    std::vector<std::uint64_t> grabbed;

private:
    std::function<Answer()> m_answer;
};

FakeGrabber frame_of(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bgra) {
    // bgra is copied into the lambda, so every grab yields its own equal frame.
    return FakeGrabber{[=] { return std::make_unique<FakeFrame>(width, height, bgra); }};
}

FakeGrabber failing_with(CaptureStep step, std::string reason = "BadWindow (invalid Window parameter)") {
    return FakeGrabber{[=] { return std::unexpected{CaptureFailure{step, reason}}; }};
}

// The id is the handle cut to 32 bits, so 0x1'0040'0007 gets id 0x00400007. This lets a test tell
// which of the two values reached the grabber.
TopLevelWindow window(std::string app, double width, double height, std::uint64_t handle) {
    return TopLevelWindow{.app_name = std::move(app),
                          .window_title = "Meeting",
                          .width = width,
                          .height = height,
                          .id = static_cast<std::uint32_t>(handle),
                          .tool_window = 0,
                          .on_screen = true,
                          .handle = handle};
}

// firefox is the largest window but not a meeting app. Of the two zoom windows, 640 × 480 has the
// larger area, and both clear the 320 × 240 minimum, so 0x1'0040'0007 is the window every capture
// below should target.
const std::vector<TopLevelWindow> desktop{window("firefox", 1920, 1080, 0x200001),
                                          window("zoom", 640, 480, 0x1'0040'0007),
                                          window("zoom", 400, 300, 0x400009)};

TEST(CaptureMeetingWindow, AnswersTheChosenWindowsPixelsAsBase64PngWithTheNonBlackShare) {
    FakeEnumerator windows{desktop};
    // 2 × 2 BGRA: blue, green / red, black (alpha varies and must not survive).
    FakeGrabber grabber = frame_of(2, 2, {255, 0, 0, 1, 0, 255, 0, 2, 0, 0, 255, 3, 0, 0, 0, 4});

    const auto result = capture_meeting_window(windows, grabber);

    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(grabber.grabbed, std::vector<std::uint64_t>{0x1'0040'0007}); // the full handle, not the id
    // Three of the four pixels have a colour channel above 8, giving 3 / 4.
    EXPECT_EQ(result->non_black, 0.75);
    EXPECT_TRUE(result->png.starts_with("iVBORw0KGgo"));
    const auto file = varnu::testing::decode_base64(result->png);
    ASSERT_TRUE(file.has_value());
    const auto image = varnu::testing::decode_png(*file);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 2u);
    // Channels come back in RGBA order with every alpha set to 255; for example, blue BGRA 255,0,0
    // becomes RGBA 0,0,255.
    EXPECT_EQ(image->rgba,
              (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 0, 0, 255}));
}

TEST(CaptureMeetingWindow, ScalesLargeFramesDownBeforeEncoding) {
    FakeEnumerator windows{desktop};
    // 3000 × 100 exceeds the 2560 limit on the long side, and 100 × 2560 / 3000 = 85.33 gives a
    // height of 85.
    FakeGrabber grabber = frame_of(3000, 100, std::vector<std::uint8_t>(3000 * 100 * 4, 0));

    const auto result = capture_meeting_window(windows, grabber);

    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->non_black, 0.0); // an all-black capture is still a capture
    const auto image = varnu::testing::decode_png(*varnu::testing::decode_base64(result->png));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 2560u);
    EXPECT_EQ(image->height, 85u);
}

TEST(CaptureMeetingWindow, AnswersTheSelectionSentencesWithoutGrabbing) {
    FakeGrabber grabber = frame_of(1, 1, {1, 2, 3, 4});
    // firefox is not a meeting app, so selection fails with NoMeetingApp.
    FakeEnumerator nothing{{window("firefox", 1920, 1080, 1)}};
    EXPECT_EQ(capture_meeting_window(nothing, grabber),
              std::unexpected{selection_error_message(WindowSelectionError::NoMeetingApp)});
    // Zoom.exe matches by name, but 300 × 200 is under the 320 × 240 minimum, giving
    // NoLargeWindow.
    FakeEnumerator small{{window("Zoom.exe", 300, 200, 1)}};
    EXPECT_EQ(capture_meeting_window(small, grabber),
              std::unexpected{selection_error_message(WindowSelectionError::NoLargeWindow)});
    // Neither selection failure reached the grabber, so selection must run first.
    EXPECT_TRUE(grabber.grabbed.empty());
}

TEST(CaptureMeetingWindow, AnswersEachFailedStepWithItsSentence) {
    const std::string reason = "BadWindow (invalid Window parameter)";
    // Most steps prefix the platform reason with their own sentence. device_missing,
    // context_missing, readback_missing, no_frame and window_closed drop the reason,
    // capture_unavailable also appends the OS requirement, and platform_call answers with the
    // reason alone.
    const std::vector<std::pair<CaptureStep, std::string>> cases{
        {CaptureStep::create_device, "Could not create a Direct3D device: " + reason},
        {CaptureStep::device_missing, "Direct3D device was null"},
        {CaptureStep::context_missing, "Direct3D context was null"},
        {CaptureStep::bridge_device, "Could not bridge Direct3D to WinRT: " + reason},
        {CaptureStep::capture_unavailable,
         "Windows screen capture is unavailable: " + reason + ". Needs Windows 10 1903 or later."},
        {CaptureStep::target_window, "Could not target the meeting window: " + reason},
        {CaptureStep::create_frame_pool, "Could not create a capture frame pool: " + reason},
        {CaptureStep::start_session, "Could not start a capture session: " + reason},
        {CaptureStep::no_frame, "The meeting window produced no frame to capture."},
        {CaptureStep::allocate_readback, "Could not allocate a readback texture: " + reason},
        {CaptureStep::readback_missing, "Readback texture was null"},
        {CaptureStep::read_pixels, "Could not read the captured pixels: " + reason},
        {CaptureStep::window_closed, "The meeting window closed before it could be captured."},
        {CaptureStep::platform_call, reason},
    };
    for (const auto& [step, text] : cases) {
        // Fresh fakes each round keep one case's recorded grabs from leaking into the next.
        FakeEnumerator windows{desktop};
        FakeGrabber grabber = failing_with(step, reason);
        EXPECT_EQ(capture_meeting_window(windows, grabber), std::unexpected{text});
    }
}

TEST(CaptureMeetingWindow, AnswersNoFrameForAFrameWithoutPixels) {
    // Zero width, zero height, and a 2 × 2 frame holding only 12 of its 16 bytes all map to the
    // no_frame sentence instead of a scaled image.
    const std::vector<FakeGrabber::Answer (*)()> empty_frames{
        [] -> FakeGrabber::Answer {
            return std::make_unique<FakeFrame>(0, 480, std::vector<std::uint8_t>{});
        },
        [] -> FakeGrabber::Answer {
            return std::make_unique<FakeFrame>(640, 0, std::vector<std::uint8_t>{});
        },
        [] -> FakeGrabber::Answer {
            return std::make_unique<FakeFrame>(2, 2, std::vector<std::uint8_t>(12));
        },
    };
    for (const auto answer : empty_frames) {
        FakeEnumerator windows{desktop};
        FakeGrabber grabber{answer};
        EXPECT_EQ(capture_meeting_window(windows, grabber),
                  std::unexpected{std::string{"The meeting window produced no frame to capture."}});
    }
}

} // namespace
