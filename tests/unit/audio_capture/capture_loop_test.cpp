#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "audio_capture/audio_frame.hpp"
#include "audio_capture/capture_flags.hpp"
#include "audio_capture/capture_loop.hpp"
#include "audio_capture/pcm_conversion.hpp"
#include "support/pcm_payload.hpp"
#include "unit/audio_capture/capture_fakes.hpp"

namespace varnu::audio_capture {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using AtEnd = ScriptedStream::AtEnd;

const std::string stall = "line " + std::string{stalled_line};
const std::string reopened = "line " + std::string{reopened_line};
const std::string gave_up = "line " + std::string{gave_up_line};

std::deque<Pass> timeouts(int count) {
    return std::deque<Pass>(static_cast<std::size_t>(count), Timeout{});
}

StreamPlan silent_forever() {
    return StreamPlan{{}, AtEnd::time_out};
}

// The log of `count` failed passes on stream `id`, counted from the first failure after a good read.
std::vector<std::string> failed_passes(int id, int count) {
    const char* pauses[] = {"pause 100", "pause 200", "pause 400", "pause 800", "pause 800",
                            "pause 800", "pause 800", "pause 800", "pause 800"};
    std::vector<std::string> log;
    for (int i = 0; i < count; ++i) {
        log.push_back("wait " + std::to_string(id));
        if (i < 9) {
            log.emplace_back(pauses[i]);
        }
    }
    return log;
}

class CaptureLoopTest : public ::testing::Test {
protected:
    void SetUp() override { LOOPBACK_STOP = false; }
    void TearDown() override { LOOPBACK_STOP = false; }

    // Runs the loop to its end on this thread and answers its readiness report.
    ReadinessReport run(std::deque<OpenPlan> plans) {
        platform = std::make_unique<FakeCapturePlatform>(std::move(plans));
        auto [sender, receiver] = make_readiness_channel();
        run_loopback_capture(app, sender, platform->services());
        sender = ReadinessSender{nullptr};
        return receiver.wait().value_or(std::unexpected{"closed without a report"});
    }

    std::vector<std::string> lines() const { return platform->log.starting_with("line "); }
    std::vector<std::string> log() const { return platform->log.entries(); }

    std::pair<trellis::AppHandle, std::shared_ptr<trellis::testing::FakeAppRuntime>> fake = fake_app();
    trellis::AppHandle& app = fake.first;
    trellis::testing::FakeAppRuntime& runtime = *fake.second;
    std::unique_ptr<FakeCapturePlatform> platform;
};

TEST_F(CaptureLoopTest, AFailedFirstOpeningIsReportedAndNothingElseHappens) {
    const auto report = run({OpenError{"No default output device for loopback: gone"}});
    EXPECT_EQ(report, std::unexpected{std::string{"No default output device for loopback: gone"}});
    EXPECT_THAT(log(), ElementsAre("open 1"));
    EXPECT_TRUE(runtime.emitted().empty());
}

TEST_F(CaptureLoopTest, SendsEveryFullBlockAndDropsThePartialOneWhenStopped) {
    const auto report = run({StreamPlan{{Packet{silent_frames(9000)}, Packet{silent_frames(9000)}}}});
    EXPECT_TRUE(report.has_value());

    const auto events = runtime.emitted();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].name, "system-audio-frame");
    EXPECT_EQ(events[0].payload["pcm"].get<std::string>().size(), 25600U);
    EXPECT_EQ(events[0].payload["sampleRate"], 48000);
    EXPECT_THAT(log(), ElementsAre("open 1", "wait 1", "read 1", "wait 1", "read 1", "wait 1", "read 1",
                                   "stop 1", "release 1"));
}

TEST_F(CaptureLoopTest, BacksOffOnFailedPassesAndReopensOnTheTenth) {
    std::deque<Pass> first = timeouts(5);
    for (int i = 0; i < 5; ++i) {
        first.push_back(ReadFails{}); // a failed read is a failed pass like a timeout
    }
    run({StreamPlan{first, AtEnd::time_out}, StreamPlan{}});

    std::vector<std::string> expected{"open 1"};
    const char* pauses[] = {"pause 100", "pause 200", "pause 400", "pause 800", "pause 800",
                            "pause 800", "pause 800", "pause 800", "pause 800"};
    for (int pass = 0; pass < 10; ++pass) {
        expected.emplace_back("wait 1");
        if (pass >= 5) {
            expected.emplace_back("read 1");
        }
        if (pass < 9) {
            expected.emplace_back(pauses[pass]);
        }
    }
    for (const std::string& entry :
         {stall, std::string{"open 2"}, std::string{"release 1"}, reopened, std::string{"wait 2"},
          std::string{"read 2"}, std::string{"stop 2"}, std::string{"release 2"}}) {
        expected.push_back(entry);
    }
    EXPECT_THAT(log(), ElementsAreArray(expected));
}

TEST_F(CaptureLoopTest, GivesUpAfterThreeReopeningsBringNothingBack) {
    run({silent_forever(), silent_forever(), silent_forever(), silent_forever()});

    EXPECT_THAT(lines(), ElementsAre(stall, reopened, stall, reopened, stall, reopened, gave_up));
    const auto entries = log();
    EXPECT_THAT(std::vector(entries.end() - 3, entries.end()), ElementsAre(gave_up, "stop 4", "release 4"));
    EXPECT_EQ(platform->log.starting_with("pause").size(), 4U * 9U);
}

TEST_F(CaptureLoopTest, AFailedReopeningKeepsTheStoppedStreamAndWaitsOnIt) {
    const OpenError gone{"No default output device for loopback: gone"};
    run({silent_forever(), gone, gone, gone});

    const std::string failed =
        "line [audio] loopback re-open failed: No default output device for loopback: gone";
    EXPECT_THAT(lines(), ElementsAre(stall, failed, stall, failed, stall, failed, gave_up));
    EXPECT_TRUE(platform->log.starting_with("wait 2").empty());
    EXPECT_EQ(platform->log.starting_with("wait 1").size(), 4U * 10U);

    std::vector<std::string> expected{"open 1"};
    for (int stretch = 0; stretch < 4; ++stretch) {
        const auto passes = failed_passes(1, 10);
        expected.insert(expected.end(), passes.begin(), passes.end());
        if (stretch < 3) {
            for (const std::string& entry : {stall, "open " + std::to_string(stretch + 2),
                                             std::string{"stop 1"}, failed, std::string{"pause 500"}}) {
                expected.push_back(entry);
            }
        }
    }
    for (const std::string& entry : {gave_up, std::string{"stop 1"}, std::string{"release 1"}}) {
        expected.push_back(entry);
    }
    EXPECT_THAT(log(), ElementsAreArray(expected));
}

TEST_F(CaptureLoopTest, AnEmptyGoodReadStartsTheCountOfReopeningsAgain) {
    std::deque<Pass> third = timeouts(0);
    third.push_back(Packet{});
    run({StreamPlan{timeouts(10), AtEnd::time_out}, StreamPlan{timeouts(10), AtEnd::time_out},
         StreamPlan{third, AtEnd::time_out}, silent_forever(), silent_forever(), silent_forever()});

    EXPECT_THAT(lines(), ElementsAre(stall, reopened, stall, reopened, stall, reopened, stall, reopened,
                                     stall, reopened, gave_up));
}

TEST_F(CaptureLoopTest, SamplesBeforeAndAfterAReopeningShareOneBlock) {
    std::deque<Pass> first{Packet{silent_frames(5000)}};
    for (auto& pass : timeouts(10)) {
        first.push_back(pass);
    }
    run({StreamPlan{first, AtEnd::time_out}, StreamPlan{{Packet{silent_frames(4600)}}}});

    EXPECT_EQ(runtime.emitted().size(), 1U);
    EXPECT_THAT(lines(), ElementsAre(stall, reopened));
}

// The old stream is neither stopped nor released before the new one is open and has delivered. The
// re-opening is done, with its line, once the new stream has carried a whole block.
TEST_F(CaptureLoopTest, ANewDefaultDeviceIsFollowedAtOnceAndTheOldStreamKeptUntilTheNewDelivers) {
    struct Case {
        const char* name;
        DefaultMoves move;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases{
        {"while the old device still delivers",
         DefaultMoves{Packet{silent_frames(100)}},
         {"open 1", "wait 1", "read 1", "wait 1", "read 1", "open 2", "wait 2 for 20", "wait 1 for 0",
          "release 1", "wait 2", "read 2", "wait 2", "read 2", reopened, "wait 2", "read 2", "stop 2",
          "release 2"}},
        {"while the old device is quiet or gone",
         DefaultMoves{},
         {"open 1", "wait 1", "read 1", "wait 1", "open 2", "wait 2 for 20", "wait 1 for 0", "release 1",
          "wait 2", "read 2", "wait 2", "read 2", reopened, "wait 2", "read 2", "stop 2", "release 2"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        LOOPBACK_STOP = false;
        const auto sent_before = runtime.emitted().size();
        run({StreamPlan{{Packet{silent_frames(5000)}, test.move}, AtEnd::time_out},
             StreamPlan{
                 {Packet{silent_frames(test.move.packet ? 4500 : 4600)}, Packet{silent_frames(9600)}}}});

        EXPECT_THAT(log(), ElementsAreArray(test.log));
        // The samples from both devices make one block, as after a stall.
        EXPECT_EQ(runtime.emitted().size(), sent_before + 2);
    }
}

// Stereo frames of one value on both channels.
std::vector<std::uint8_t> frames_of(std::size_t count, float value) {
    return stereo_bytes(std::vector<std::pair<float, float>>(count, {value, value}));
}

// The samples of every block sent, in order.
std::vector<std::int16_t> sent_samples(const trellis::testing::FakeAppRuntime& runtime) {
    std::vector<std::int16_t> samples;
    for (const auto& event : runtime.emitted()) {
        const auto block = decode_pcm(event.payload["pcm"].get<std::string>());
        samples.insert(samples.end(), block.begin(), block.end());
    }
    return samples;
}

// A new output's stream may be silent for a while after it opens. The old stream feeds the blocks until the
// new one delivers, then what it still holds is read, and only then the new stream's packets: every sample
// in the order it came.
TEST_F(CaptureLoopTest, AfterAChangeOfOutputTheOldStreamFeedsTheBlocksUntilTheNewOneDelivers) {
    const std::int16_t old_sound = pcm16_from_sample(0.25F);
    const std::int16_t bridged = pcm16_from_sample(0.5F);
    const std::int16_t new_sound = pcm16_from_sample(0.75F);
    // The old stream's waits after the change each read what it holds now, without waiting.
    std::deque<Pass> old_stream{Packet{frames_of(4000, 0.25F)}, DefaultMoves{Packet{frames_of(1000, 0.25F)}}};
    for (int step = 0; step < 3; ++step) {
        old_stream.insert(old_stream.end(),
                          {Packet{frames_of(500, 0.5F)}, Packet{frames_of(500, 0.5F)}, Timeout{}});
    }
    run({StreamPlan{old_stream, AtEnd::time_out},
         StreamPlan{{Timeout{}, Timeout{}, Packet{frames_of(1600, 0.75F)}, Packet{frames_of(9600, 0.75F)}}}});

    std::vector<std::int16_t> expected(5000, old_sound);
    expected.insert(expected.end(), 3000, bridged);
    expected.insert(expected.end(), 11200, new_sound);
    EXPECT_EQ(sent_samples(runtime), expected);
    EXPECT_THAT(lines(), ElementsAre(reopened));
    EXPECT_THAT(platform->log.starting_with("release"), ElementsAre("release 1", "release 2"));
}

// A burst of changes is followed to its last one with one re-opening: a change replaces a new stream that
// has delivered nothing yet (or has lost its output too), and one that has not yet carried a whole block
// feeds the blocks until the next stream delivers.
TEST_F(CaptureLoopTest, ABurstOfChangesIsFollowedToItsLastOneWithOneReopening) {
    run({StreamPlan{{Packet{silent_frames(5000)}, DefaultMoves{}}, AtEnd::time_out},
         StreamPlan{{Timeout{}, DefaultMoves{}}, AtEnd::time_out},
         StreamPlan{{DefaultMoves{}}, AtEnd::time_out},
         StreamPlan{{Packet{silent_frames(1000)}, DefaultMoves{}}, AtEnd::time_out},
         StreamPlan{{Timeout{}, Packet{silent_frames(3600)}, Packet{silent_frames(9600)}}}});

    EXPECT_THAT(lines(), ElementsAre(reopened));
    EXPECT_THAT(platform->log.starting_with("release"),
                ElementsAre("release 2", "release 3", "release 1", "release 4", "release 5"));
    EXPECT_EQ(runtime.emitted().size(), 2U);
}

// A new stream that stays silent is not waited for beyond 2.5 s: it becomes the current one and the stall
// rules take it from there. Its opening succeeded, so its line comes before the stall's.
TEST_F(CaptureLoopTest, ANewStreamSilentForTheWholeBridgeIsLeftToTheStallRules) {
    run({StreamPlan{{DefaultMoves{}}, AtEnd::keep_reading}, silent_forever()});

    const auto stalled_at = std::chrono::milliseconds{2500 + 15500};
    EXPECT_EQ(platform->line_times().at(0), stalled_at);
    EXPECT_EQ(platform->line_times().at(1), stalled_at);
    const std::string failed = "line [audio] loopback re-open failed: no more streams";
    EXPECT_THAT(lines(), ElementsAre(reopened, stall, failed, stall, failed, gave_up));
}

// A later change whose opening fails ends the bridge: the stream on the replaced output, which would
// otherwise record its silence for good, is stopped, and the stall rules re-open on the current default.
TEST_F(CaptureLoopTest, AFailedOpeningDuringABurstLeavesTheRestToTheStallRules) {
    std::deque<Pass> replaced{DefaultMoves{Packet{silent_frames(100)}}};
    replaced.insert(replaced.end(), 40, Packet{silent_frames(960)});
    run({StreamPlan{{Packet{silent_frames(5000)}, DefaultMoves{}}, AtEnd::time_out},
         StreamPlan{replaced, AtEnd::time_out}, OpenError{"No default output device for loopback: gone"},
         StreamPlan{{Packet{silent_frames(9600)}}}});

    const std::string failed =
        "line [audio] loopback re-open failed: No default output device for loopback: gone";
    EXPECT_THAT(lines(), ElementsAre(failed, stall, reopened));
    EXPECT_THAT(platform->log.starting_with("stop"), ElementsAre("stop 2", "stop 4"));
}

TEST_F(CaptureLoopTest, AFailedReopeningOnANewDefaultLeavesTheRestToTheStallLogic) {
    run({StreamPlan{{DefaultMoves{}}, AtEnd::time_out},
         OpenError{"No default output device for loopback: gone"}, StreamPlan{}});

    EXPECT_THAT(lines(), ElementsAre("line [audio] loopback re-open failed: No default output device for "
                                     "loopback: gone",
                                     stall, reopened));
    EXPECT_EQ(platform->log.starting_with("wait 1").size(), 1U + 10U);
}

// Stalls measured in virtual time: a silent or frozen server's waits run out their timeout, a dead one's
// answer at once; the lines come at the same moments either way, each re-opening failing after the time
// it takes (at once for a refused connection, at its deadline for a server that does not answer).
TEST_F(CaptureLoopTest, AStallKeepsItsTimelineWhetherTheServerIsSilentOrDead) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        ScriptedStream::AtEnd stream;
        milliseconds failing_reopen;
    };
    for (const auto& test :
         {Case{"dead", AtEnd::dead, milliseconds{0}}, Case{"frozen", AtEnd::time_out, milliseconds{1000}}}) {
        SCOPED_TRACE(test.name);
        LOOPBACK_STOP = false;
        const OpenError failed{"DeviceEnumerator init failed: gone", test.failing_reopen};
        run({StreamPlan{{Packet{}}, test.stream}, failed, failed, failed});

        // Ten waits of 1000 ms and nine pauses (5500 ms) after the last good read, then each re-opening
        // with the 500 ms after its failure.
        std::vector<milliseconds> expected;
        milliseconds at{0};
        for (int reopening = 0; reopening < 3; ++reopening) {
            at += milliseconds{15500};
            expected.push_back(at);
            at += test.failing_reopen;
            expected.push_back(at);
            at += milliseconds{500};
        }
        expected.push_back(at + milliseconds{15500});
        EXPECT_THAT(platform->line_times(), ElementsAreArray(expected));
        EXPECT_EQ(lines().back(), gave_up);
    }
}

} // namespace
} // namespace varnu::audio_capture
