// Feeds arbitrary addresses to the URL opener's check and to the address reader behind it. Whatever the check
// lets through must be a web or mail link with nothing hidden in it, and every refusal must be a text a page
// can be answered with; an address the reader accepts must read back the same from its own serialised form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "framework/facilities/url_opener.hpp"
#include "framework/values/url_parts.hpp"

namespace {

// Throws for text that is not well-formed UTF-8.
void require_utf8(std::string_view text) {
    (void)nlohmann::json(text).dump();
}

bool has_hidden_character(std::string_view text) {
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        const auto first = static_cast<unsigned char>(text[at]);
        const auto second = static_cast<unsigned char>(text[at + 1]);
        if (first == 0xC2 && (second <= 0x9F || second == 0xAD)) {
            return true; // C1 controls and the soft hyphen
        }
        if (first == 0xE2 && at + 2 < text.size()) {
            const auto third = static_cast<unsigned char>(text[at + 2]);
            const bool general_punctuation_format =
                (second == 0x80 && ((third >= 0x8B && third <= 0x8F) || (third >= 0xA8 && third <= 0xAE))) ||
                (second == 0x81 && third >= 0xA6 && third <= 0xA9);
            if (general_punctuation_format) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url{reinterpret_cast<const char*>(data), size};

    const auto checked = trellis::check_openable_url(url);
    if (checked) {
        require_utf8(url);
        for (const char c : url) {
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
                std::abort();
            }
        }
        if (has_hidden_character(url)) {
            std::abort();
        }
        const auto parts = trellis::parse_url_parts(url);
        if (!parts || (parts->scheme != "http" && parts->scheme != "https" && parts->scheme != "mailto")) {
            std::abort();
        }
        if ((parts->scheme == "http" || parts->scheme == "https") && (!parts->host || parts->host->empty())) {
            std::abort();
        }
    } else {
        require_utf8(checked.error());
    }

    if (const auto parts = trellis::parse_url_parts(url)) {
        const auto again = trellis::parse_url_parts(parts->serialized);
        if (!again || again->scheme != parts->scheme || again->host != parts->host ||
            again->port != parts->port || again->serialized != parts->serialized) {
            std::abort();
        }
        if (parts->host && parts->host->empty()) {
            std::abort();
        }
    }
    return 0;
}
