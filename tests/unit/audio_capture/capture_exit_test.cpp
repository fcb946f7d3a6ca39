/*
 * Tests stop_loopback_and_wait, which requests a stop through LOOPBACK_STOP and waits up to a
 * timeout for the capture thread to clear LOOPBACK_RUNNING.
 */
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "audio_capture/capture_flags.hpp"
#include "audio_capture/capture_start.hpp"
#include "unit/audio_capture/capture_fakes.hpp"

namespace varnu::audio_capture {
namespace {

using namespace testing;
using AtEnd = ScriptedStream::AtEnd;

// Bounds the test, never the capture: a working stop ends the thread long before.
constexpr std::chrono::seconds no_hang{30};

class CaptureAtExitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flags are shared by the whole process, so each test must start with no capture
        // running and no stop requested.
        ASSERT_FALSE(LOOPBACK_RUNNING.load());
        LOOPBACK_STOP = false;
    }
    void TearDown() override {
        // Opening the gate releases a thread held in a wait, so the stop can end it.
        holding.open();
        EXPECT_TRUE(stop_loopback_and_wait(no_hang));
        LOOPBACK_STOP = false;
    }

    std::expected<void, std::string> start() {
        return start_loopback_capture(fake_app().first, platform.services());
    }

    FakeCapturePlatform platform;
    Gate holding;
};

TEST_F(CaptureAtExitTest, StopsTheRunningCaptureAndReturnsOnceItsThreadIsGone) {
    // Endless empty reads mean only the stop request can end this capture.
    platform.plan(StreamPlan{{}, AtEnd::keep_reading});
    ASSERT_TRUE(start().has_value());

    EXPECT_TRUE(stop_loopback_and_wait(no_hang));
    EXPECT_FALSE(LOOPBACK_RUNNING.load());
    EXPECT_EQ(platform.log.starting_with("release"), std::vector<std::string>{"release 1"});
}

TEST_F(CaptureAtExitTest, GivesUpOnACaptureThatDoesNotEndInTime) {
    platform.plan(StreamPlan{{BlockAt{&holding}}, AtEnd::keep_reading});
    ASSERT_TRUE(start().has_value());
    // The thread must be held at the gate before stopping, so the zero timeout cannot race the
    // thread's exit.
    holding.wait_for_arrival();

    EXPECT_FALSE(stop_loopback_and_wait(std::chrono::milliseconds{0}));
    EXPECT_TRUE(LOOPBACK_RUNNING.load());
    EXPECT_TRUE(LOOPBACK_STOP.load());
}

TEST_F(CaptureAtExitTest, ReturnsAtOnceWithoutACapture) {
    EXPECT_TRUE(stop_loopback_and_wait(std::chrono::milliseconds{0}));
}

} // namespace
} // namespace varnu::audio_capture
