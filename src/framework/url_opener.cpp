/*
 * Checks a URL before it reaches the platform launcher: mailto links pass, and http or https links
 * pass only with a host; every other scheme fails, as do empty text and text holding a control
 * byte or a space.
 */
#include "framework/url_opener.hpp"

#include <algorithm>
#include <array>

namespace trellis {
namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The scheme of an absolute URL, lower-cased, or empty when `url` does not start with one.
std::string scheme_of(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(url.front())) {
        return {};
    }
    std::string scheme;
    for (const char c : url.substr(0, colon)) {
        const bool allowed = is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!allowed) {
            return {};
        }
        scheme.push_back(ascii_lower(c));
    }
    return scheme;
}

} // namespace

std::expected<void, std::string> check_openable_url(std::string_view url) {
    const bool has_control_or_space = std::ranges::any_of(url, [](char c) {
        // Bytes 0x00 to 0x20 and 0x7F are refused; bytes above 0x7F become large unsigned values
        // here and pass.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
    if (url.empty() || has_control_or_space) {
        // Error messages quote at most the first 200 characters of the URL.
        return std::unexpected{"not a valid URL: \"" + std::string{url.substr(0, 200)} + "\""};
    }
    const auto scheme = scheme_of(url);
    if (scheme.empty()) {
        return std::unexpected{"not an absolute URL: \"" + std::string{url.substr(0, 200)} + "\""};
    }
    // A mailto link takes no further check.
    if (scheme == "mailto") {
        return {};
    }
    if (scheme != "http" && scheme != "https") {
        return std::unexpected{"URL scheme \"" + scheme +
                               "\" is not allowed: only http, https and mailto links are opened"};
    }
    const auto rest = url.substr(scheme.size() + 1);
    if (!rest.starts_with("//") || rest.size() == 2 || rest[2] == '/' || rest[2] == '?' || rest[2] == '#') {
        return std::unexpected{"not a valid " + scheme + " URL (no host): \"" +
                               std::string{url.substr(0, 200)} + "\""};
    }
    return {};
}

UrlOpener::UrlOpener(std::shared_ptr<UrlLauncher> launcher) : m_launcher{std::move(launcher)} {}

// The launcher is reached only for URLs that pass the check.
std::expected<void, std::string> UrlOpener::open(std::string_view url) const {
    if (auto checked = check_openable_url(url); !checked) {
        return checked;
    }
    return m_launcher->launch(std::string{url});
}

} // namespace trellis
