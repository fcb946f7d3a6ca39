/*
 * Turns the stream's raw bytes into the 16-bit samples that are sent out: float32 decoding, stereo
 * averaging and clamped scaling.
 */
#include "audio_capture/pcm_conversion.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace varnu::audio_capture {

float read_float32_le(const std::uint8_t* bytes) {
    // The value is built byte by byte, so it comes out the same on any host byte order; bit_cast
    // then reads those bits as a float.
    const std::uint32_t bits = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                               (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    return std::bit_cast<float>(bits);
}

float downmix(float left, float right) {
    // Example: 0.4 and -0.2 give about 0.1, and full-scale opposite channels cancel to 0.
    return (left + right) * 0.5F;
}

std::int16_t pcm16_from_sample(float sample) {
    // std::clamp passes NaN through unchanged; it is mapped to 0 below.
    const float scaled = std::clamp(sample, -1.0F, 1.0F) * 32767.0F;
    if (std::isnan(scaled)) {
        return 0;
    }
    // Example: 0.5 scales to 16383.5 and gives 16383; -0.5 gives -16383.
    return static_cast<std::int16_t>(scaled); // within ±32767 after the clamp: plain truncation
}

void append_packet_bytes(std::vector<std::uint8_t>& pending_bytes, const void* data, std::size_t size) {
    if (data == nullptr) {
        pending_bytes.insert(pending_bytes.end(), size, std::uint8_t{0});
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    pending_bytes.insert(pending_bytes.end(), bytes, bytes + size);
}

} // namespace varnu::audio_capture
