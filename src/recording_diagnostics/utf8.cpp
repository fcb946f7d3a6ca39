/*
 * Decides whether a byte string is well-formed UTF-8. Runs of ASCII are skipped eight bytes at a
 * time, and each multi-byte sequence is checked by its lead byte, its length and the range of its
 * continuation bytes.
 */
#include "recording_diagnostics/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace varnu::recording_diagnostics {

bool is_valid_utf8(std::string_view bytes) {
    const auto size = bytes.size();
    std::size_t index = 0;
    while (index < size) {
        // Journals are almost all ASCII: eight bytes at a time while no high bit is set.
        std::uint64_t word = 0;
        if (size - index >= sizeof word) {
            // memcpy reads the eight bytes without any alignment requirement; the mask tests the
            // top bit of each.
            std::memcpy(&word, bytes.data() + index, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                index += sizeof word;
                continue;
            }
        }
        const auto lead = static_cast<unsigned char>(bytes[index]);
        if (lead < 0x80) {
            ++index;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80; // the range the first continuation byte must lie in
        unsigned char high = 0xBF;
        // Leads 0xC0, 0xC1, stray continuation bytes 0x80–0xBF and leads above 0xF4 all fall to
        // the final else.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // Narrowing the first continuation byte excludes overlong forms and, for 0xED,
            // surrogates: ED A0 80 would be U+D800 and fails because A0 exceeds 9F. For 0xF4, 0x8F
            // caps the value at U+10FFFF.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (size - index < length) {
            return false;
        }
        for (std::size_t offset = 1; offset < length; ++offset) {
            const auto byte = static_cast<unsigned char>(bytes[index + offset]);
            const bool in_range =
                offset == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
            if (!in_range) {
                return false;
            }
        }
        index += length;
    }
    return true;
}

} // namespace varnu::recording_diagnostics
