#include "audio_capture/audio_frame.hpp"

#include <cstdint>
#include <vector>

#include "audio_capture/pcm_conversion.hpp"
#include "framework/base64.hpp"

namespace varnu::audio_capture {

nlohmann::json make_audio_frame(std::span<const float> block) {
    std::vector<std::uint8_t> pcm;
    pcm.reserve(block.size() * 2);
    for (const float sample : block) {
        const auto value = static_cast<std::uint16_t>(pcm16_from_sample(sample));
        pcm.push_back(static_cast<std::uint8_t>(value & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return nlohmann::json{{"pcm", trellis::base64_encode(pcm)}, {"sampleRate", audio_sample_rate}};
}

} // namespace varnu::audio_capture
