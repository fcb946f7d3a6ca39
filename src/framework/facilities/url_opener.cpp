#include "framework/facilities/url_opener.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "framework/values/ascii.hpp"
#include "framework/values/url_parts.hpp"

namespace trellis {
namespace {

// The scheme of an absolute URL, lower-cased, or empty when `url` does not start with one.
std::string scheme_of(std::string_view url) {
    return ascii_lowered(url.substr(0, scheme_length(url)));
}

// The next code point of well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) at
// `at`, which it moves past; absent for a malformed sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - at < length) {
        return std::nullopt;
    }
    char32_t code_point = lead & (0x7F >> length);
    for (std::size_t offset = 1; offset < length; ++offset) {
        const auto byte = static_cast<unsigned char>(text[at + offset]);
        if ((byte & 0xC0) != 0x80) {
            return std::nullopt;
        }
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return std::nullopt;
    }
    at += length;
    return code_point;
}

// C1 controls and the characters that reorder or hide text: what a user is shown would differ from what
// the browser opens.
bool is_hidden_or_control(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0xAD || c == 0x61C || (c >= 0x200B && c <= 0x200F) ||
           c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::expected<void, std::string> check_characters(std::string_view url) {
    for (std::size_t at = 0; at < url.size();) {
        const auto code_point = next_code_point(url, at);
        if (!code_point) {
            return std::unexpected{std::string{"not a valid URL: it is not well-formed UTF-8"}};
        }
        if (is_hidden_or_control(*code_point)) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(*code_point));
            return std::unexpected{"not a valid URL: it contains the invisible or control character " +
                                   std::string{name}};
        }
    }
    return {};
}

// The URL as an error text quotes it: its first 200 bytes, not cutting a character in two.
std::string shown(std::string_view url) {
    auto end = std::min<std::size_t>(url.size(), 200);
    while (end < url.size() && end > 0 && (static_cast<unsigned char>(url[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string{url.substr(0, end)};
}

} // namespace

std::expected<void, std::string> check_openable_url(std::string_view url) {
    // First: the texts below quote the URL, which must be readable text for that.
    if (auto characters = check_characters(url); !characters) {
        return characters;
    }
    const bool has_control_or_space = std::ranges::any_of(url, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
    if (url.empty() || has_control_or_space) {
        return std::unexpected{"not a valid URL: \"" + shown(url) + "\""};
    }
    const auto scheme = scheme_of(url);
    if (scheme.empty()) {
        return std::unexpected{"not an absolute URL: \"" + shown(url) + "\""};
    }
    if (scheme == "mailto") {
        return {};
    }
    if (scheme != "http" && scheme != "https") {
        return std::unexpected{"URL scheme \"" + scheme +
                               "\" is not allowed: only http, https and mailto links are opened"};
    }
    const auto rest = url.substr(scheme.size() + 1);
    if (!rest.starts_with("//") || rest.size() == 2 || rest[2] == '/' || rest[2] == '?' || rest[2] == '#') {
        return std::unexpected{"not a valid " + scheme + " URL (no host): \"" + shown(url) + "\""};
    }
    if (const auto parts = parse_url_parts(url); !parts) {
        return std::unexpected{"not a valid " + scheme + " URL (" + parts.error() + "): \"" + shown(url) +
                               "\""};
    }
    return {};
}

UrlOpener::UrlOpener(std::shared_ptr<UrlOpenerBackend> backend) : m_backend{std::move(backend)} {}

std::expected<void, std::string> UrlOpener::open(std::string_view url) const {
    if (auto checked = check_openable_url(url); !checked) {
        return checked;
    }
    return m_backend->open(std::string{url});
}

std::expected<void, std::string> open_with(const UrlOpener* opener, std::string_view url) {
    if (opener == nullptr) {
        return std::unexpected{std::string{"the URL opener is not registered"}};
    }
    return opener->open(url);
}

} // namespace trellis
