// Runs inside the test desktop: its sound server has the null sinks varnu_test_a (default) and
// varnu_test_b. Tests that kill or strip a server start a private one of their own.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <numbers>
#include <string_view>
#include <system_error>
#include <thread>

#include "audio_capture/capture_flags.hpp"
#include "audio_capture/capture_loop.hpp"
#include "audio_capture/capture_start.hpp"
#include "audio_capture/pulse_connection.hpp"
#include "audio_capture/pulse_loopback.hpp"
#include "audio_capture/pulse_probe.hpp"
#include "audio_capture/pulse_system_audio_commands.hpp"
#include "audio_capture/system_audio_commands_core.hpp"
#include "integration/audio_capture/frame_recorder.hpp"
#include "integration/audio_capture/sound_server.hpp"

namespace varnu::audio_capture {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::expected<void, std::string> started;

// A sine (1 kHz unless told) at half of full scale, 48000 Hz stereo float, as a sound file.
bool write_sine(const std::filesystem::path& file, int seconds, int hertz = 1000) {
    return std::system(("sox -q -n -r 48000 -c 2 -b 32 -e floating-point " + file.string() + " synth " +
                        std::to_string(seconds) + " sine " + std::to_string(hertz) + " vol 0.5")
                           .c_str()) == 0;
}

// How often the `paplay -v` that wrote `log` ran dry: each time the server played silence in its place.
int player_underruns(const std::filesystem::path& log) {
    std::ifstream file{log};
    const std::string text{std::istreambuf_iterator<char>{file}, {}};
    constexpr std::string_view underrun = "Stream underrun.";
    int count = 0;
    for (auto at = text.find(underrun); at != std::string::npos; at = text.find(underrun, at + 1)) {
        ++count;
    }
    return count;
}

bool pactl(const std::string& arguments) {
    return std::system(("pactl " + arguments + " >/dev/null").c_str()) == 0;
}

// Lines the capture writes, kept for the test with the time each came.
class LineRecorder {
public:
    std::function<void(std::string_view)> writer() {
        return [this](std::string_view line) {
            {
                std::scoped_lock lock{m_mutex};
                m_lines.emplace_back(line);
                m_times.push_back(std::chrono::steady_clock::now());
            }
            m_written.notify_all();
        };
    }
    std::vector<std::string> lines() const {
        std::scoped_lock lock{m_mutex};
        return m_lines;
    }
    std::vector<std::chrono::steady_clock::time_point> times() const {
        std::scoped_lock lock{m_mutex};
        return m_times;
    }
    // Waits (bounded) until `count` lines in all have come.
    bool wait_for_lines(std::size_t count, std::chrono::seconds limit) {
        std::unique_lock lock{m_mutex};
        return m_written.wait_for(lock, limit, [&] { return m_lines.size() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_written;
    std::vector<std::string> m_lines;
    std::vector<std::chrono::steady_clock::time_point> m_times;
};

double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Waits (bounded) until no capture thread is left.
bool capture_ended(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (LOOPBACK_RUNNING.load()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class PulseCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(LOOPBACK_RUNNING.load()); }
    void TearDown() override {
        stop_system_audio_capture();
        EXPECT_TRUE(capture_ended(5s));
        for (const auto& folder : m_folders) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

    std::shared_ptr<FrameRecorder> recorder = std::make_shared<FrameRecorder>();
    trellis::AppHandle app{recorder};
    LineRecorder lines;

    CaptureServices services() {
        CaptureServices services{.open_loopback = open_loopback};
        services.write_line = lines.writer();
        return services;
    }

    std::filesystem::path temp_folder(const std::string& name) {
        auto folder = std::filesystem::temp_directory_path() /
                      ("varnu-audio-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        m_folders.push_back(folder);
        return folder;
    }

private:
    std::vector<std::filesystem::path> m_folders;
};

TEST_F(PulseCaptureTest, TheProbeAnswersForAServerWithADefaultSink) {
    EXPECT_EQ(probe_system_audio(), started);
    EXPECT_TRUE(system_audio_supported());
    EXPECT_TRUE(request_system_audio_permission());
    EXPECT_EQ(system_audio_reason(), nlohmann::json(nullptr));
}

TEST_F(PulseCaptureTest, ASinePlayedIntoTheDefaultSinkArrivesAtItsLevelAndFrequency) {
    const auto folder = temp_folder("sine");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(write_sine(folder / "sine.wav", 10));

    ASSERT_EQ(start_system_audio_capture(app), started);
    ChildProcess player{"paplay --device=varnu_test_a " + (folder / "sine.wav").string()};
    ASSERT_TRUE(player.started());

    const auto block = recorder->wait_for_filled_block(8000, 15s);
    ASSERT_TRUE(block.has_value()) << recorder->block_count() << " blocks, none filled by the tone";
    ASSERT_EQ(block->size(), block_samples);
    const auto level = measure(*block);
    // A 0.5 sine: peak 0.5 × 32767; 1 kHz over 200 ms: 200 periods, 400 sign changes.
    EXPECT_NEAR(level.peak, 16383, 16383 / 20);
    EXPECT_NEAR(level.zero_crossings, 400, 4);
    EXPECT_EQ(recorder->other_events(), 0);
}

TEST_F(PulseCaptureTest, StartStopStart) {
    ASSERT_EQ(start_system_audio_capture(app), started);
    EXPECT_EQ(start_system_audio_capture(app),
              std::unexpected{std::string{"System audio capture already running"}});
    ASSERT_TRUE(recorder->wait_for_blocks(2));

    stop_system_audio_capture();
    ASSERT_TRUE(capture_ended(5s));
    const auto after_stop = recorder->block_count();

    ASSERT_EQ(start_system_audio_capture(app), started);
    EXPECT_TRUE(recorder->wait_for_blocks(after_stop + 2));
}

// The level of `block` at `hertz`: about 16384 for the test's half-scale sine filling the whole block,
// less when part of the block is silent.
double level_at(const std::vector<std::int16_t>& block, double hertz) {
    double in_phase = 0;
    double quadrature = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        const double angle = 2 * std::numbers::pi * hertz * static_cast<double>(i) / audio_sample_rate;
        in_phase += block[i] * std::cos(angle);
        quadrature += block[i] * std::sin(angle);
    }
    return 2 * std::hypot(in_phase, quadrature) / static_cast<double>(block.size());
}

// Sets the test desktop's default sink back when the test ends, however it ends.
struct DefaultSinkRestorer {
    ~DefaultSinkRestorer() { pactl("set-default-sink varnu_test_a"); }
};

TEST_F(PulseCaptureTest, TheCaptureFollowsTheSoundToANewDefaultSink) {
    const auto folder = temp_folder("switch");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(write_sine(folder / "sine.wav", 30));
    const DefaultSinkRestorer restorer;

    // A player that names no sink plays on the default and moves along when the default changes.
    ChildProcess player{"paplay " + (folder / "sine.wav").string()};
    ASSERT_TRUE(player.started());
    ASSERT_EQ(start_loopback_capture(app, services()), started);
    ASSERT_TRUE(recorder->wait_for_filled_block(8000, 15s).has_value());

    const auto switched = recorder->block_count();
    ASSERT_TRUE(pactl("set-default-sink varnu_test_b"));
    const auto switched_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(recorder->wait_for_blocks(switched + 25, 20s));

    // The blocks keep coming across the switch, but this player lets the server render its next 2 s into the
    // new sink before any stream can listen there: the tone is back in a block within 3 s, and stays.
    const auto after = recorder->blocks_from(switched);
    const auto arrivals = recorder->arrivals();
    const auto back = std::find_if(after.begin(), after.end(),
                                   [](const auto& block) { return level_at(block, 1000) > 12000; });
    ASSERT_NE(back, after.end()) << "the tone is not back after the switch";
    const auto back_after =
        seconds_between(switched_at, arrivals[switched + static_cast<std::size_t>(back - after.begin())]);
    RecordProperty("tone_back_ms_after_switch", static_cast<int>(back_after * 1000));
    EXPECT_LT(back_after, 3.0);
    for (std::size_t i = after.size() - 5; i < after.size(); ++i) {
        EXPECT_GE(measure(after[i]).peak, 8000) << "block " << i << " after the switch";
    }
    EXPECT_THAT(lines.lines(), ElementsAre(std::string{reopened_line}));
}

TEST_F(PulseCaptureTest, RemovingTheDefaultSinkReopensOnTheNewDefault) {
    PrivateSoundServer server{temp_folder("removed"), {"first", "second"}};
    ASSERT_TRUE(server.start());
    SoundServerAddress address{server.address()};

    ASSERT_EQ(start_loopback_capture(app, services()), started);
    ASSERT_TRUE(recorder->wait_for_blocks(1));
    ASSERT_TRUE(pactl("unload-module $(pactl list short modules | awk '/sink_name=first/ {print $1}')"));

    const auto removed = recorder->block_count();
    EXPECT_TRUE(recorder->wait_for_blocks(removed + 3, 30s));
    // The server names a new default as it drops the old one: the capture follows it at once, or re-opens
    // after the stall when it hears of the failed stream first.
    EXPECT_THAT(lines.lines(), AnyOf(ElementsAre(std::string{reopened_line}),
                                     ElementsAre(std::string{stalled_line}, std::string{reopened_line})));
}

// One change of output: the sink to make the default, or else a shell command; and how long to listen
// before the next.
struct OutputStep {
    std::string default_sink;
    std::chrono::milliseconds hold;
    std::string command;
};

// How the tone is played: with a low latency, as meeting applications and browsers do, or letting the
// server buffer 2 s ahead, as a plain `paplay` does.
enum class Player { low_latency, buffering };

struct OutputChange {
    const char* name;
    Player player;
    std::vector<OutputStep> steps;
    std::size_t reopens_at_most;
    // From how long after a change on every block carries the new output's tone.
    std::chrono::milliseconds settled;
};

void PrintTo(const OutputChange& change, std::ostream* out) {
    *out << change.name;
}

constexpr auto block_time = 200ms;

void take_success(pa_context*, int success, void* data) noexcept {
    *static_cast<bool*>(data) = success != 0;
}

// Through a connection of the test's own: a `pactl` for each change would take longer than a burst's spacing.
bool set_default_sink(PulseConnection& connection, const std::string& sink) {
    bool done = false;
    return connection.complete(
               pa_context_set_default_sink(connection.context(), sink.c_str(), take_success, &done),
               std::chrono::steady_clock::now() + 2s) &&
           done;
}

// A private server with the sinks "first" (the default) and "second"; a 1 kHz tone plays on the default and
// moves along with it, so the old output goes quiet at each change.
class OutputChangeTest : public PulseCaptureTest, public ::testing::WithParamInterface<OutputChange> {};

TEST_P(OutputChangeTest, BlocksKeepComingAndCarryTheNewOutputSoonAfter) {
    const auto folder = temp_folder("output-change");
    PrivateSoundServer server{folder / "server", {"first", "second"}};
    ASSERT_TRUE(server.start());
    SoundServerAddress address{server.address()};
    ASSERT_TRUE(write_sine(folder / "sine.wav", 30));
    const auto options = GetParam().player == Player::low_latency ? "--latency-msec=30 " : "";
    ChildProcess player{"paplay -v " + std::string{options} + (folder / "sine.wav").string() + " 2>" +
                            (folder / "player.log").string(),
                        {"LC_ALL=C"}}; // its reports untranslated
    ASSERT_TRUE(player.started());

    auto control = PulseConnection::connect("Varnu test control", std::chrono::steady_clock::now() + 5s);
    ASSERT_TRUE(control.has_value());
    ASSERT_EQ(start_loopback_capture(app, services()), started);
    ASSERT_TRUE(recorder->wait_for_filled_block(8000, 10s).has_value());
    const auto first_counted = recorder->block_count() - 1;

    constexpr auto longest_gap = 450ms;
    const auto settled = GetParam().settled;
    std::vector<std::chrono::steady_clock::time_point> changes;
    for (const auto& step : GetParam().steps) {
        if (step.default_sink.empty()) {
            ASSERT_EQ(std::system(step.command.c_str()), 0) << step.command;
        } else {
            ASSERT_TRUE(set_default_sink(*control, step.default_sink)) << step.default_sink;
        }
        changes.push_back(std::chrono::steady_clock::now());
        std::this_thread::sleep_for(step.hold);
    }
    const auto ended = std::chrono::steady_clock::now();
    stop_system_audio_capture();
    ASSERT_TRUE(capture_ended(5s));
    player.kill(SIGTERM); // its log is complete

    const auto arrivals = recorder->arrivals();
    const auto blocks = recorder->blocks_from(0);
    // Between blocks, and from the last block to the end of listening.
    auto gap = std::chrono::steady_clock::duration::zero();
    auto previous = arrivals[first_counted];
    for (std::size_t i = first_counted + 1; i < arrivals.size() && arrivals[i] <= ended; ++i) {
        gap = std::max(gap, arrivals[i] - previous);
        previous = arrivals[i];
    }
    gap = std::max(gap, ended - previous);
    const auto gap_ms = std::chrono::duration_cast<std::chrono::milliseconds>(gap).count();
    RecordProperty("longest_gap_ms", static_cast<int>(gap_ms));
    EXPECT_LE(gap_ms, longest_gap.count());

    // Every block that comes `settled` or more after a change is filled with the tone; at least one for each
    // change held long enough to show it. The server plays the tone only while the player keeps up: a busy
    // machine that delays a player with 30 ms in hand makes it run dry, and the sink then plays silence
    // that no capture can bring back. The tone is asked of the blocks only when the player never ran dry.
    const int underruns = player_underruns(folder / "player.log");
    RecordProperty("player_underruns", underruns);
    if (underruns == 0) {
        std::vector<int> checked(changes.size(), 0);
        for (std::size_t i = first_counted; i < arrivals.size() && arrivals[i] <= ended; ++i) {
            const auto latest = std::find_if(changes.rbegin(), changes.rend(),
                                             [&](const auto changed) { return arrivals[i] >= changed; });
            if (latest != changes.rend() && arrivals[i] >= *latest + settled) {
                ++checked[static_cast<std::size_t>(changes.rend() - latest - 1)];
                EXPECT_GT(level_at(blocks[i], 1000), 12000)
                    << "block " << i << ", " << seconds_between(*latest, arrivals[i]) << " s after a change";
            }
        }
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (GetParam().steps[i].hold >= settled + 2 * block_time) {
                EXPECT_GT(checked[i], 0) << "change " << i << " has no block to show its tone";
            }
        }
    }

    const auto written = lines.lines();
    RecordProperty("reopen_lines", static_cast<int>(written.size()));
    EXPECT_THAT(written, ::testing::Each(std::string{reopened_line}));
    // A change that comes a block or more after the one before it is a re-opening of its own.
    auto spacing = std::chrono::steady_clock::duration::zero();
    for (std::size_t i = 1; i < changes.size(); ++i) {
        spacing = std::max(spacing, changes[i] - changes[i - 1] - GetParam().steps[i - 1].hold);
    }
    EXPECT_LE(written.size(), GetParam().reopens_at_most)
        << "the changes came up to " << std::chrono::duration_cast<std::chrono::milliseconds>(spacing).count()
        << " ms later than planned";
}

OutputStep switch_to(const std::string& sink, std::chrono::milliseconds hold) {
    return {sink, hold, {}};
}

// `count` switches between the two sinks, `spacing` apart, beginning and ending on "second".
std::vector<OutputStep> burst(int count, std::chrono::milliseconds spacing,
                              std::chrono::milliseconds last_hold) {
    std::vector<OutputStep> steps;
    for (int i = 0; i < count; ++i) {
        steps.push_back(switch_to(i % 2 == 0 ? "second" : "first", i + 1 < count ? spacing : last_hold));
    }
    return steps;
}

// A block's sound is from the 200 ms before it came. With a low-latency player the new output's sound fills
// the blocks from about 0.4 s after a change, beside a busy build too; 1.2 s leaves room for an opening that
// a busy machine slows to its deadline (1 s).
constexpr auto low_latency_settled = 1200ms;
// The server renders a buffering player's next 2 s into the new output before any stream can listen there.
constexpr auto buffering_settled = 3500ms;

INSTANTIATE_TEST_SUITE_P(
    Changes, OutputChangeTest,
    ::testing::Values(
        OutputChange{"three_switches",
                     Player::low_latency,
                     {switch_to("second", 2000ms), switch_to("first", 2000ms), switch_to("second", 2000ms)},
                     3,
                     low_latency_settled},
        OutputChange{
            "recorded_sink_removed",
            Player::low_latency,
            {{"", 2500ms,
              "pactl unload-module $(pactl list short modules | awk '/sink_name=first/ {print $1}')"}},
            1,
            low_latency_settled},
        OutputChange{"buffering_player_switch",
                     Player::buffering,
                     {switch_to("second", 4500ms)},
                     1,
                     buffering_settled},
        OutputChange{"burst", Player::low_latency, burst(25, 100ms, 2500ms), 5, low_latency_settled}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST_F(PulseCaptureTest, AKilledServerStallsOnTheUsualTimelineAndALaterStartWorksWhenOneIsBack) {
    PrivateSoundServer server{temp_folder("killed"), {"only"}};
    ASSERT_TRUE(server.start());
    SoundServerAddress address{server.address()};

    ASSERT_EQ(start_loopback_capture(app, services()), started);
    ASSERT_TRUE(recorder->wait_for_blocks(1));
    server.crash();
    const auto crashed = std::chrono::steady_clock::now();

    // Ten waits of 1000 ms on the dead stream and nine pauses, then the first re-opening, which fails at
    // once. The whole way to the giving-up line is the loop's unit tests' business.
    ASSERT_TRUE(lines.wait_for_lines(2, 25s)) << lines.lines().size() << " lines";
    const std::string refused = "[audio] loopback re-open failed: DeviceEnumerator init failed: Windows "
                                "returned an error: Connection "
                                "refused (0xA0500006)";
    EXPECT_THAT(lines.lines(), ElementsAre(std::string{stalled_line}, refused));
    EXPECT_NEAR(seconds_between(crashed, lines.times()[0]), 15.5, 1.0);
    stop_system_audio_capture();
    ASSERT_TRUE(capture_ended(5s));

    EXPECT_EQ(
        start_loopback_capture(app, services()),
        std::unexpected{std::string{"DeviceEnumerator init failed: Windows returned an error: Connection "
                                    "refused (0xA0500006)"}});
    ASSERT_TRUE(server.start());
    const auto before = recorder->block_count();
    ASSERT_EQ(start_loopback_capture(app, services()), started);
    EXPECT_TRUE(recorder->wait_for_blocks(before + 2));
}

TEST_F(PulseCaptureTest, AFrozenServerStallsOnTheUsualTimelineAndEachReopeningEndsWithinItsDeadline) {
    PrivateSoundServer server{temp_folder("frozen"), {"only"}};
    ASSERT_TRUE(server.start());
    SoundServerAddress address{server.address()};

    ASSERT_EQ(start_loopback_capture(app, services()), started);
    ASSERT_TRUE(recorder->wait_for_blocks(1));
    server.freeze();
    const auto frozen = std::chrono::steady_clock::now();

    ASSERT_TRUE(lines.wait_for_lines(2, 25s)) << lines.lines().size() << " lines";
    const auto written = lines.lines();
    const auto times = lines.times();
    EXPECT_EQ(written[0], stalled_line);
    EXPECT_THAT(written[1], StartsWith(std::string{reopen_failed_prefix}));
    EXPECT_NEAR(seconds_between(frozen, times[0]), 15.5, 1.0);
    EXPECT_LT(seconds_between(times[0], times[1]), 1.5);
}

// The probe gives a hung server as long as an opening does, and says that it timed out.
TEST_F(PulseCaptureTest, AFrozenServerIsAnsweredWithinTheOpeningsDeadline) {
    PrivateSoundServer server{temp_folder("frozen-probe"), {"only"}};
    ASSERT_TRUE(server.start());
    SoundServerAddress address{server.address()};
    server.freeze();

    struct Answer {
        nlohmann::json value;
        double seconds;
    };
    const auto answer = [](const auto& command) {
        const auto began = std::chrono::steady_clock::now();
        nlohmann::json value = command();
        return Answer{std::move(value), seconds_between(began, std::chrono::steady_clock::now())};
    };
    const auto reason = answer(system_audio_reason);
    const auto supported = answer(system_audio_supported);
    const auto permission = answer(request_system_audio_permission);
    RecordProperty("reason_ms", static_cast<int>(reason.seconds * 1000));
    RecordProperty("supported_ms", static_cast<int>(supported.seconds * 1000));
    RecordProperty("permission_ms", static_cast<int>(permission.seconds * 1000));

    EXPECT_EQ(reason.value, nlohmann::json("Windows audio subsystem unavailable (COM/MMDevice): Windows "
                                           "returned an error: Timeout (0xA0500008)"));
    EXPECT_EQ(supported.value, nlohmann::json(false));
    EXPECT_EQ(permission.value, nlohmann::json(false));
    for (const auto& [name, seconds] : {std::pair{"system_audio_reason", reason.seconds},
                                        {"system_audio_supported", supported.seconds},
                                        {"request_system_audio_permission", permission.seconds}}) {
        EXPECT_LT(seconds, 1.5) << name;
    }
}

// With no sink left every opening fails: the one that follows the lost sink and then each stall's, with one
// line each; the stall rules alone pace the attempts.
TEST_F(PulseCaptureTest, WithTheOnlySinkGoneEachFailedReopeningWritesOneLine) {
    PrivateSoundServer server{temp_folder("sinkless"), {"only"}};
    ASSERT_TRUE(server.start());
    SoundServerAddress address{server.address()};

    ASSERT_EQ(start_loopback_capture(app, services()), started);
    ASSERT_TRUE(recorder->wait_for_blocks(1));
    ASSERT_TRUE(pactl("unload-module $(pactl list short modules | awk '/sink_name=only/ {print $1}')"));

    ASSERT_TRUE(lines.wait_for_lines(3, 25s)) << lines.lines().size() << " lines";
    EXPECT_FALSE(lines.wait_for_lines(4, 2s)); // the next stall is 15 s away
    const std::string failed = std::string{reopen_failed_prefix} +
                               "No default output device for loopback: Windows returned an error: No such "
                               "entity (0xA0500005)";
    EXPECT_THAT(lines.lines(), ElementsAre(failed, std::string{stalled_line}, failed));
}

TEST_F(PulseCaptureTest, AServerWithoutSinksHasNoDefaultPlaybackDevice) {
    PrivateSoundServer server{temp_folder("empty"), {}};
    ASSERT_TRUE(server.start());
    SoundServerAddress address{server.address()};

    const std::string description = "Windows returned an error: No such entity (0xA0500005)";
    const std::string no_device =
        "No default playback device for loopback capture: " + description +
        ".                      Check that an output device is set as Default in Sound "
        "settings.";
    EXPECT_EQ(system_audio_reason(), nlohmann::json(no_device));

    const SystemAudioCommands commands{probe_system_audio, services()};
    EXPECT_FALSE(commands.supported());
    EXPECT_THAT(lines.lines(), ElementsAre("[varnu] system audio unavailable: " + no_device));

    EXPECT_EQ(start_system_audio_capture(app),
              std::unexpected{"No default output device for loopback: " + description});
    EXPECT_FALSE(LOOPBACK_RUNNING.load());
}

TEST_F(PulseCaptureTest, NoServerMeansTheAudioSubsystemIsUnavailable) {
    const auto folder = temp_folder("absent");
    SoundServerAddress address{"unix:" + (folder / "nothing-listens-here").string()};
    EXPECT_EQ(system_audio_reason(),
              nlohmann::json("Windows audio subsystem unavailable (COM/MMDevice): Windows returned an error: "
                             "Connection refused (0xA0500006)"));
    EXPECT_FALSE(system_audio_supported());
    EXPECT_EQ(
        start_system_audio_capture(app),
        std::unexpected{std::string{"DeviceEnumerator init failed: Windows returned an error: Connection "
                                    "refused (0xA0500006)"}});
}

} // namespace
} // namespace varnu::audio_capture
