#include "audio_capture/pcm_conversion.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace varnu::audio_capture {

float read_float32_le(const std::uint8_t* bytes) {
    const std::uint32_t bits = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                               (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    return std::bit_cast<float>(bits);
}

float downmix(float left, float right) {
    return (left + right) * 0.5F;
}

std::int16_t pcm16_from_sample(float sample) {
    // std::clamp passes NaN through unchanged; it is mapped to 0 below.
    const float scaled = std::clamp(sample, -1.0F, 1.0F) * 32767.0F;
    if (std::isnan(scaled)) {
        return 0;
    }
    return static_cast<std::int16_t>(scaled); // within ±32767 after the clamp: plain truncation
}

} // namespace varnu::audio_capture
