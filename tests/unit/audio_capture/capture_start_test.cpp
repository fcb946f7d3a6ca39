/*
 * Tests how starting a loopback capture handles the two shared flags, LOOPBACK_RUNNING and
 * LOOPBACK_STOP, under concurrent starts, stops that race a start, failed openings, and threads
 * that cannot be created or that die early. The fixture's two Gate objects park the capture thread
 * at a chosen point, either while it opens the stream or at its first wait, so a test can act
 * while the thread is held there. Every start runs under a time bound. TearDown stops the capture,
 * releases both gates and waits for the thread to end, so the next test starts with nothing
 * running.
 */
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "audio_capture/capture_flags.hpp"
#include "audio_capture/capture_start.hpp"
#include "support/bounded_call.hpp"
#include "unit/audio_capture/capture_fakes.hpp"

namespace varnu::audio_capture {
namespace {

using namespace testing;
using AtEnd = ScriptedStream::AtEnd;

// Expected error answers, built from the same constants the start code returns, so EXPECT_EQ
// compares the exact text.
const std::unexpected<std::string> already_running{std::string{already_running_error}};
const std::unexpected<std::string> exited_before_start{std::string{exited_before_start_error}};

// Waits until no capture thread is left; fails the test instead of hanging when one runs on.
::testing::AssertionResult capture_ended() {
    // Polls the flag because the test holds no handle to the capture thread; the ten-second
    // deadline catches a thread that ignores the stop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    while (LOOPBACK_RUNNING.load()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return ::testing::AssertionFailure() << "the capture thread is still running";
        }
        std::this_thread::yield();
    }
    return ::testing::AssertionSuccess();
}

// within_bound fails the test when a start never returns; services is moved into the lambda
// because the start takes it by value.
std::expected<void, std::string> start_in_time(const trellis::AppHandle& app, CaptureServices services) {
    return trellis::testing::within_bound("start_loopback_capture", [app, services = std::move(services)] {
        return start_loopback_capture(app, services);
    });
}

class CaptureStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A capture left running by an earlier test would make every start here answer
        // already_running.
        ASSERT_FALSE(LOOPBACK_RUNNING.load());
        LOOPBACK_STOP = false;
    }
    void TearDown() override {
        // The stop is requested before the gates open, so a thread released from either gate sees
        // the stop and ends instead of reading on.
        request_loopback_stop();
        opening.open();
        holding.open();
        EXPECT_TRUE(capture_ended());
        LOOPBACK_STOP = false;
    }

    // A capture that runs until it is stopped, its first wait held at `holding`.
    StreamPlan held_capture() { return StreamPlan{{BlockAt{&holding}}, AtEnd::keep_reading}; }

    std::expected<void, std::string> start() { return start_in_time(app, platform.services()); }

    trellis::AppHandle app = fake_app().first;
    FakeCapturePlatform platform;
    Gate opening;
    Gate holding;
};

TEST_F(CaptureStartTest, OfManyStartsAtOnceExactlyOneStartsACapture) {
    platform.plan(StreamPlan{{}, AtEnd::keep_reading});
    // The jthreads in the inner block join at its closing brace, so all eight answers are written
    // before they are counted; one start wins, and its capture is still running for TearDown to
    // stop.
    std::vector<std::expected<void, std::string>> answers(8);
    {
        std::vector<std::jthread> starts;
        for (auto& answer : answers) {
            starts.emplace_back([&] { answer = start(); });
        }
    }
    EXPECT_EQ(std::count(answers.begin(), answers.end(), std::expected<void, std::string>{}), 1);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), already_running), 7);
    EXPECT_TRUE(LOOPBACK_RUNNING.load());
}

TEST_F(CaptureStartTest, AStopWhileTheStartWaitsEndsTheNewCapture) {
    // The third member puts the opening gate inside stream opening, which comes after the running
    // flag has been claimed.
    platform.plan(StreamPlan{{}, AtEnd::keep_reading, &opening});
    std::expected<void, std::string> answer;
    std::jthread starting{[&] { answer = start(); }};
    opening.wait_for_arrival(); // claimed, and the thread is opening the stream

    // The claim is already held while the first start is parked, so a second start is refused.
    EXPECT_EQ(start(), already_running);
    request_loopback_stop();
    opening.open();
    starting.join();

    // The stop does not turn the pending start into an error: the start succeeds, and the capture
    // then ends.
    EXPECT_TRUE(answer.has_value());
    EXPECT_TRUE(capture_ended());
    EXPECT_TRUE(platform.log.starting_with("wait").empty()); // left at the top of its first pass
}

TEST_F(CaptureStartTest, AStopRacingAStartIsNeverLost) {
    // Two hundred rounds let the stopper land at many points of the start; a stop that comes after
    // the claim must end that capture every time.
    for (int round = 0; round < 200; ++round) {
        platform.plan(StreamPlan{{}, AtEnd::keep_reading});
        std::jthread stopper{[] {
            while (!LOOPBACK_RUNNING.load()) {
                std::this_thread::yield();
            }
            request_loopback_stop(); // lands after the claim: it is meant for this capture
        }};
        ASSERT_TRUE(start().has_value());
        stopper.join();
        ASSERT_TRUE(capture_ended()) << "round " << round;
    }
}

TEST_F(CaptureStartTest, AFailedOpeningLeavesTheFlagClearSoTheNextCaptureStaysFlagged) {
    // Plans are used in order: the first start gets the open error and the second gets the held
    // capture.
    platform.plan(OpenError{"No default output device for loopback: gone"});
    platform.plan(held_capture());

    EXPECT_EQ(start(), std::unexpected{std::string{"No default output device for loopback: gone"}});
    EXPECT_FALSE(LOOPBACK_RUNNING.load());

    EXPECT_TRUE(start().has_value());
    holding.wait_for_arrival();
    // Waiting at holding first ensures the second thread is inside its loop before the flag is
    // checked.
    EXPECT_TRUE(LOOPBACK_RUNNING.load()); // the failed thread cannot clear it late: it is gone
    EXPECT_EQ(start(), already_running);
}

TEST_F(CaptureStartTest, AThreadThatCannotBeCreatedLeavesBothFlagsClear) {
    // The stop is set beforehand so the test can show that a failed launch clears it as well as
    // the running flag.
    request_loopback_stop(); // a stop from before this start
    auto services = platform.services();
    services.launch_thread = [](std::move_only_function<void()>) -> std::thread {
        throw std::system_error{std::make_error_code(std::errc::resource_unavailable_try_again)};
    };

    // No thread ever exists, so the system error is not passed on; the start answers
    // exited_before_start.
    EXPECT_EQ(start_loopback_capture(app, services), exited_before_start);
    EXPECT_FALSE(LOOPBACK_RUNNING.load());
    EXPECT_FALSE(LOOPBACK_STOP.load());

    platform.plan(held_capture());
    EXPECT_TRUE(start().has_value());
}

TEST_F(CaptureStartTest, AThreadEndingWithoutAReportAnswersThatItExitedAndWritesWhy) {
    struct Case {
        OpenThrows thrown;
        const char* line;
    };
    for (const auto& test :
         {Case{{.standard = true}, "line [audio] loopback capture failed: the platform broke"},
          Case{{.standard = false}, "line [audio] loopback capture failed: unknown error"}}) {
        SCOPED_TRACE(test.line);
        // Each case gets its own platform whose opening throws, so its log holds only that case's
        // line.
        FakeCapturePlatform throwing{{test.thrown}};
        EXPECT_EQ(start_in_time(app, throwing.services()), exited_before_start);
        EXPECT_FALSE(LOOPBACK_RUNNING.load());
        EXPECT_EQ(throwing.log.starting_with("line "), std::vector<std::string>{test.line});
    }
}

TEST_F(CaptureStartTest, AStartBeforeTheThreadNoticedTheStopIsRefused) {
    platform.plan(held_capture());
    ASSERT_TRUE(start().has_value());
    holding.wait_for_arrival();

    // The thread is parked, so the running flag is still set: the start is refused and the stop
    // stays pending instead of being consumed.
    request_loopback_stop();
    EXPECT_EQ(start(), already_running);
    EXPECT_TRUE(LOOPBACK_STOP.load());

    holding.open();
    ASSERT_TRUE(capture_ended());
    platform.plan(StreamPlan{{}, AtEnd::keep_reading});
    EXPECT_TRUE(start().has_value());
    EXPECT_FALSE(LOOPBACK_STOP.load());
}

TEST_F(CaptureStartTest, AStopWithNoCaptureDoesNotEndTheNextOne) {
    // A stop with nothing running stays set; the start must clear it, or the new capture would end
    // before it reached the holding gate.
    request_loopback_stop();
    platform.plan(held_capture());
    ASSERT_TRUE(start().has_value());
    holding.wait_for_arrival(); // the loop got past the top of its first pass
    EXPECT_TRUE(LOOPBACK_RUNNING.load());
}

TEST(ReadinessChannel, KeepsAReportSentBeforeTheWaitAndOnlyTheFirst) {
    // A report sent before anyone waits is kept, and a later send does not replace it.
    auto [sender, receiver] = make_readiness_channel();
    sender.send(std::unexpected{std::string{"first"}});
    sender.send({});
    EXPECT_EQ(receiver.wait(), std::optional<ReadinessReport>{std::unexpected{std::string{"first"}}});
}

TEST(ReadinessChannel, AnswersClosedWhenTheSenderGoesWithoutAReport) {
    auto [sender, receiver] = make_readiness_channel();
    // The sender goes away only after the sleep, so the receiver is already waiting and can only
    // be woken by the sender closing; it must answer nullopt in time.
    std::jthread going{[sender = std::move(sender)] {
        // Gone while the receiver waits, so that only a wake-up can end its wait.
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
    }};
    const auto answer = trellis::testing::within_bound(
        "the readiness wait", [receiver = std::move(receiver)]() mutable { return receiver.wait(); });
    EXPECT_EQ(answer, std::nullopt);
}

} // namespace
} // namespace varnu::audio_capture
