/*
 * Checks that BlockAssembler takes whole stereo frames from a caller's byte buffer and hands its
 * callback a mono block each time block_samples samples gather, carrying leftover samples and
 * partial frames forward.
 */
#include <gtest/gtest.h>
#include <vector>

#include "audio_capture/audio_frame.hpp"
#include "audio_capture/block_assembler.hpp"
#include "unit/audio_capture/capture_fakes.hpp"

namespace varnu::audio_capture {
namespace {

using testing::stereo_bytes;

// Frames whose mono value is their own index, so a block shows exactly which frames it holds.
std::vector<std::uint8_t> counting_frames(std::size_t first, std::size_t count) {
    std::vector<std::pair<float, float>> frames;
    for (std::size_t i = first; i < first + count; ++i) {
        // Equal channels keep the mono value at i, so a block's contents show which frames it
        // holds.
        frames.emplace_back(static_cast<float>(i), static_cast<float>(i));
    }
    return stereo_bytes(frames);
}

class BlockAssemblerTest : public ::testing::Test {
protected:
    std::vector<std::vector<float>> blocks;
    BlockAssembler assembler{
        [this](std::span<const float> block) { blocks.emplace_back(block.begin(), block.end()); }};
    std::vector<std::uint8_t> pending;
};

TEST_F(BlockAssemblerTest, SendsNothingBeforeTheNineThousandSixHundredthSample) {
    pending = counting_frames(0, block_samples - 1);
    assembler.take_frames(pending);
    EXPECT_TRUE(blocks.empty());
    // Whole frames leave the buffer even when no block is sent.
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(assembler.pending_samples(), block_samples - 1);
}

TEST_F(BlockAssemblerTest, SendsABlockMidPacketAndStartsTheNextWithTheRest) {
    pending = counting_frames(0, 9000);
    assembler.take_frames(pending);
    pending = counting_frames(9000, 700); // crosses the block boundary after 600 frames
    assembler.take_frames(pending);

    ASSERT_EQ(blocks.size(), 1U);
    ASSERT_EQ(blocks[0].size(), block_samples);
    EXPECT_EQ(blocks[0].front(), 0.0F);
    EXPECT_EQ(blocks[0].back(), 9599.0F);
    // 9000 + 700 = 9700 frames: 9600 fill the block and 100 wait for the next one.
    EXPECT_EQ(assembler.pending_samples(), 100U);
}

TEST_F(BlockAssemblerTest, KeepsAFrameSplitAcrossPacketsUntilItIsWhole) {
    const auto frame = stereo_bytes({{0.25F, 0.75F}});
    pending.assign(frame.begin(), frame.begin() + 5);
    assembler.take_frames(pending);
    // Five of the frame's eight bytes do not make a frame, so they stay in the buffer and count as
    // no samples.
    EXPECT_EQ(pending.size(), 5U);
    EXPECT_EQ(assembler.pending_samples(), 0U);

    pending.insert(pending.end(), frame.begin() + 5, frame.end());
    const auto rest = counting_frames(0, block_samples - 1);
    pending.insert(pending.end(), rest.begin(), rest.end());
    assembler.take_frames(pending);
    ASSERT_EQ(blocks.size(), 1U);
    // The rejoined frame is the block's first sample, 0.5, which lies midway between 0.25 and
    // 0.75.
    EXPECT_EQ(blocks[0][0], 0.5F);
    EXPECT_TRUE(pending.empty());
}

} // namespace
} // namespace varnu::audio_capture
