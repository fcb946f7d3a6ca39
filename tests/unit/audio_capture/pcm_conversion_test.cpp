/*
 * Tests the path from float stereo samples to a JSON audio frame: two channels are downmixed and
 * scaled to clamped 16-bit PCM, little-endian floats are read, samples are base64-encoded low byte
 * first, and packet bytes are appended with a missing buffer turned into zeros.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "audio_capture/audio_frame.hpp"
#include "audio_capture/pcm_conversion.hpp"

namespace varnu::audio_capture {
namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct SampleCase {
    float left;
    float right;
    std::int16_t pcm;
};

TEST(PcmConversion, DownmixesAndConvertsFramesToSixteenBits) {
    // The channels are averaged, so 0.25 and 0.75 give 0.5; 0.5 times 32767 is 16383.5, and the
    // expected 16383 is that value cut toward zero. Results clamp to plus or minus 32767, and NaN,
    // including infinity plus minus infinity, gives 0.
    const SampleCase cases[] = {
        {1.0F, 1.0F, 32767},
        {-1.0F, -1.0F, -32767},
        {0.5F, 0.5F, 16383},
        {-0.5F, -0.5F, -16383},
        {2.0F, 2.0F, 32767},
        {-2.0F, -2.0F, -32767},
        {1.0F, -1.0F, 0},
        {nan, nan, 0},
        {infinity, infinity, 32767},
        {-infinity, -infinity, -32767},
        {0.25F, 0.75F, 16383},
        {0.0F, 0.0F, 0},
        {infinity, -infinity, 0}, // the sum is NaN
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pcm16_from_sample(downmix(c.left, c.right)), c.pcm) << c.left << " / " << c.right;
    }
}

TEST(PcmConversion, ReadsLittleEndianFloats) {
    const std::uint8_t one[] = {0x00, 0x00, 0x80, 0x3F};
    const std::uint8_t minus_half[] = {0x00, 0x00, 0x00, 0xBF};
    EXPECT_EQ(read_float32_le(one), 1.0F);
    EXPECT_EQ(read_float32_le(minus_half), -0.5F);
}

TEST(AudioFrame, SilenceIsTwentyFiveThousandSixHundredAs) {
    const std::vector<float> block(block_samples, 0.0F);
    // Zero bytes encode as 'A'. The 25600 characters are 19200 bytes, two per sample.
    EXPECT_EQ(make_audio_frame(block).text,
              R"({"pcm":")" + std::string(25600, 'A') + R"(","sampleRate":48000})");
}

TEST(AudioFrame, EncodesSamplesLowByteFirst) {
    // 32767 = FF 7F, -32767 = 01 80, 16383 = FF 3F
    const std::vector<float> block{1.0F, -1.0F, 0.5F};
    EXPECT_EQ(make_audio_frame(block).text, R"({"pcm":"/38BgP8/","sampleRate":48000})");
}

TEST(AudioFrame, TextIsWhatTheJsonValueWouldWrite) {
    // Pages got the value's own text before: the same bytes for every padding length and varied samples.
    std::vector<float> ramp(block_samples);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = std::sin(static_cast<float>(i) * 0.37F) * 1.2F;
    }
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, block_samples}) {
        const std::span<const float> block{ramp.data(), length};
        const auto frame = make_audio_frame(block);
        const auto value = nlohmann::json::parse(frame.text);
        // dump with no indent and ensure_ascii set must give back the frame's text byte for byte.
        EXPECT_EQ(frame.text, value.dump(-1, ' ', true)) << length;
        EXPECT_EQ(value.size(), 2U) << length;
        EXPECT_EQ(value["sampleRate"], 48000) << length;
        // Two bytes per sample, and every started group of three bytes becomes four characters:
        // length 1 gives 2 bytes and (2 + 2) / 3 * 4 = 4 characters.
        EXPECT_EQ(value["pcm"].get<std::string>().size(), (length * 2 + 2) / 3 * 4) << length;
    }
}

TEST(PacketBytes, AppendsDataAsDeliveredAndAGapAsSilence) {
    std::vector<std::uint8_t> pending{7};
    const std::uint8_t data[] = {1, 2, 3};
    append_packet_bytes(pending, data, 3);
    // A null data pointer with count 4 appends four zero bytes after the data already there.
    append_packet_bytes(pending, nullptr, 4);
    EXPECT_EQ(pending, (std::vector<std::uint8_t>{7, 1, 2, 3, 0, 0, 0, 0}));
}

} // namespace
} // namespace varnu::audio_capture
