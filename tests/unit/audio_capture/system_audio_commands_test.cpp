/*
 * Tests the probe failure texts and SystemAudioCommands. Its supported and reason answers come
 * from an injected probe, its failures go to the platform log, and its stop and start share the
 * loopback flags with the capture code.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio_capture/capture_flags.hpp"
#include "audio_capture/platform_error.hpp"
#include "audio_capture/probe_texts.hpp"
#include "audio_capture/system_audio_commands_core.hpp"
#include "unit/audio_capture/capture_fakes.hpp"

namespace varnu::audio_capture {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string no_device =
    no_default_playback_device_text(audio_failure_description("No such entity", 0xA0500005));

TEST(ProbeTexts, KeepTheirFixedWordingAndTheRunOfBlanks) {
    EXPECT_EQ(no_device,
              "No default playback device for loopback capture: Windows returned an error: No such entity "
              "(0xA0500005).                      Check that an output device is set as Default in Sound "
              "settings.");
    EXPECT_EQ(
        audio_subsystem_unavailable_text(audio_failure_description("Connection refused", 0xA0500006)),
        "Windows audio subsystem unavailable (COM/MMDevice): Windows returned an error: Connection refused "
        "(0xA0500006)");
}

TEST(PlatformErrorText, WritesTheCodeAloneWhenThereIsNoMessage) {
    EXPECT_EQ(platform_error_text("", 0x8000000A), "0x8000000A");
    // With no message only the code is written; with a message, the code follows in parentheses as
    // eight zero-padded uppercase hex digits.
    EXPECT_EQ(platform_error_text("Bad", 0x1F), "Bad (0x0000001F)");
}

class SystemAudioCommandsTest : public ::testing::Test {
protected:
    SystemAudioCommands commands_with_probe(std::expected<void, std::string> answer) {
        // The probe is a lambda that returns the given answer, so each test decides whether system
        // audio is available.
        return SystemAudioCommands{[answer] { return answer; }, platform.services()};
    }
    FakeCapturePlatform platform;
};

TEST_F(SystemAudioCommandsTest, AFailedProbeAnswersFalseWithALineAndTheReasonWithout) {
    const auto commands = commands_with_probe(std::unexpected{no_device});
    EXPECT_FALSE(commands.supported());
    EXPECT_FALSE(commands.supported());
    EXPECT_EQ(commands.reason(), nlohmann::json(no_device));
    const std::string line = "line [varnu] system audio unavailable: " + no_device;
    // Each call of supported writes the line again, so two calls leave two identical entries;
    // reason returns the bare text as a JSON string.
    EXPECT_THAT(platform.log.entries(), ElementsAre(line, line));
}

TEST_F(SystemAudioCommandsTest, AWorkingProbeAnswersTrueAndNullQuietly) {
    const auto commands = commands_with_probe({});
    EXPECT_TRUE(commands.supported());
    EXPECT_EQ(commands.reason(), nlohmann::json(nullptr));
    EXPECT_THAT(platform.log.entries(), IsEmpty());
}

TEST_F(SystemAudioCommandsTest, StopWithNoCaptureSetsTheFlagForTheNextStartToClear) {
    // Cleared first so the test sees the flag that stop itself sets.
    LOOPBACK_STOP = false;
    SystemAudioCommands::stop();
    EXPECT_TRUE(LOOPBACK_STOP.load());
    EXPECT_FALSE(LOOPBACK_RUNNING.load());

    platform.plan(OpenError{"DeviceEnumerator init failed: nope"});
    EXPECT_EQ(commands_with_probe({}).start(fake_app().first),
              std::unexpected{std::string{"DeviceEnumerator init failed: nope"}});
    // Even a start whose opening fails clears the pending stop.
    EXPECT_FALSE(LOOPBACK_STOP.load());
}

} // namespace
} // namespace varnu::audio_capture
