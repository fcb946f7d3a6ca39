/*
 * Decodes each 8-byte stereo frame into one mono sample and calls the handler with every
 * block_samples samples. Part of a block, and bytes short of a frame, carry over to the next call.
 */
#include "audio_capture/block_assembler.hpp"

#include <utility>

#include "audio_capture/audio_frame.hpp"
#include "audio_capture/loopback_stream.hpp"
#include "audio_capture/pcm_conversion.hpp"

namespace varnu::audio_capture {

BlockAssembler::BlockAssembler(BlockHandler on_block) : m_on_block{std::move(on_block)} {
    // Room for two blocks, so gathering never has to grow it.
    m_pending_samples.reserve(2 * block_samples);
}

void BlockAssembler::take_frames(std::vector<std::uint8_t>& pending_bytes) {
    // Rounds down to whole frames: 20 pending bytes give 16 to decode, and 4 stay for the next
    // packet.
    const std::size_t whole_bytes = pending_bytes.size() - pending_bytes.size() % stream_frame_bytes;
    for (std::size_t offset = 0; offset < whole_bytes; offset += stream_frame_bytes) {
        const std::uint8_t* frame = pending_bytes.data() + offset;
        m_pending_samples.push_back(downmix(read_float32_le(frame), read_float32_le(frame + 4)));
        if (m_pending_samples.size() == block_samples) {
            // The span points into m_pending_samples, which is cleared right after, so the handler
            // must copy whatever it keeps.
            m_on_block(m_pending_samples);
            m_pending_samples.clear();
        }
    }
    pending_bytes.erase(pending_bytes.begin(),
                        pending_bytes.begin() + static_cast<std::ptrdiff_t>(whole_bytes));
}

} // namespace varnu::audio_capture
