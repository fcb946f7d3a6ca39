#include "audio_capture/audio_frame.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio_capture/pcm_conversion.hpp"
#include "framework/values/base64.hpp"

namespace varnu::audio_capture {

trellis::JsonText make_audio_frame(std::span<const float> block) {
    std::vector<std::uint8_t> pcm;
    pcm.reserve(block.size() * 2);
    for (const float sample : block) {
        const auto value = static_cast<std::uint16_t>(pcm16_from_sample(sample));
        pcm.push_back(static_cast<std::uint8_t>(value & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    // Base64 text needs no escaping, so the payload is written as it will reach the page, members in the
    // order a JSON value would keep them.
    constexpr std::string_view before_pcm = R"({"pcm":")";
    const std::string after_pcm = R"(","sampleRate":)" + std::to_string(audio_sample_rate) + "}";
    const std::string encoded = trellis::base64_encode(pcm);
    std::string text;
    text.reserve(before_pcm.size() + encoded.size() + after_pcm.size());
    text.append(before_pcm).append(encoded).append(after_pcm);
    return trellis::JsonText{std::move(text)};
}

} // namespace varnu::audio_capture
