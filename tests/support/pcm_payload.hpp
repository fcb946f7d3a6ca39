/*
 * Decodes a base64 payload into 16-bit samples for tests. Each full group of four characters
 * yields three bytes, and each pair of bytes yields one little-endian sample. Characters short of
 * a final group of four, and an odd last byte, are dropped.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnu::audio_capture::testing {

// The 16-bit samples of one "system-audio-frame" payload.
inline std::vector<std::int16_t> decode_pcm(const std::string& base64) {
    auto value = [](char c) -> std::uint32_t {
        if (c >= 'A' && c <= 'Z')
            return static_cast<std::uint32_t>(c - 'A');
        if (c >= 'a' && c <= 'z')
            return static_cast<std::uint32_t>(c - 'a' + 26);
        if (c >= '0' && c <= '9')
            return static_cast<std::uint32_t>(c - '0' + 52);
        // Any character other than a letter, a digit or '+' gives 63.
        return c == '+' ? 62U : 63U;
    };
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 4 <= base64.size(); i += 4) {
        const std::uint32_t group = value(base64[i]) << 18 | value(base64[i + 1]) << 12 |
                                    value(base64[i + 2]) << 6 | value(base64[i + 3]);
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        bytes.push_back(static_cast<std::uint8_t>(group));
    }
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Low byte first: the bytes 0x34 0x12 give the sample 0x1234.
        samples.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    return samples;
}

} // namespace varnu::audio_capture::testing
