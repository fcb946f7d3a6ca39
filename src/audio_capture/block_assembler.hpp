#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace varnu::audio_capture {

// Turns stereo stream frames into mono blocks of `block_samples`, handing each full block on at once.
class BlockAssembler {
public:
    using BlockHandler = std::function<void(std::span<const float> block)>;

    explicit BlockAssembler(BlockHandler on_block);

    // Takes every whole frame off the front of `pending_bytes`; fewer than one frame's bytes stay there.
    void take_frames(std::vector<std::uint8_t>& pending_bytes);

    // Samples of the block being gathered (always fewer than a block).
    std::size_t pending_samples() const { return m_pending_samples.size(); }

private:
    BlockHandler m_on_block;
    std::vector<float> m_pending_samples;
};

} // namespace varnu::audio_capture
