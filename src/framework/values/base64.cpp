/*
 * Encodes bytes as padded base64 into a single string sized in advance.
 */
#include "framework/values/base64.hpp"

#include <string_view>

namespace trellis {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Prefilled with '=' so the tail writes only its two or three characters and the padding is
    // already in place: the one byte 0x4D gives "TQ==".
    std::string text((bytes.size() + 2) / 3 * 4, '=');
    char* out = text.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *out++ = alphabet[(group >> 18) & 0x3F];
        *out++ = alphabet[(group >> 12) & 0x3F];
        *out++ = alphabet[(group >> 6) & 0x3F];
        *out++ = alphabet[group & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
        out[0] = alphabet[(group >> 18) & 0x3F];
        out[1] = alphabet[(group >> 12) & 0x3F];
        if (rest == 2) {
            out[2] = alphabet[(group >> 6) & 0x3F];
        }
    }
    return text;
}

} // namespace trellis
