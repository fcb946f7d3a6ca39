/*
 * Parses, resolves and prints a restricted form of absolute URL with a host. parse refuses any
 * character needing percent-encoding, takes the scheme via scheme_length, requires "//", and
 * splits the authority into host and optional port. It then cuts off the fragment, then the query,
 * and finally normalises the path with remove_dot_segments. resolve builds an absolute string from
 * this URL's origin, path and query plus the reference, and sends it back through parse, so every
 * result obeys the same rules as a parsed URL. origin and serialize join the stored parts back
 * into text.
 */
#include "framework/values/url.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "framework/values/ascii.hpp"
#include "framework/values/url_parts.hpp"

namespace trellis {
namespace {

// Characters the URL Standard would percent-encode or treat specially somewhere in a URL.
bool needs_encoding(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte >= 0x7f || std::string_view{"\"<>\\^`{|}"}.find(c) != std::string_view::npos;
}

bool is_special(std::string_view scheme) {
    return default_port(scheme).has_value();
}

bool is_host_char(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_';
}

// Expects a path starting with "/". A ".." drops the previous segment, if any, and a "." is
// skipped; when either is the last segment, an empty one is added so the result keeps its trailing
// slash. Example "/a/b/../c/./" leaves "a", "c", "" and gives "/a/c/", while "/a/.." gives "/".
std::string remove_dot_segments(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 1; // skips the leading "/"
    while (true) {
        const auto slash = path.find('/', start);
        const auto segment = path.substr(start, slash - start);
        const bool last = slash == std::string_view::npos;
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
            if (last) {
                segments.emplace_back();
            }
        } else if (segment == ".") {
            if (last) {
                segments.emplace_back();
            }
        } else {
            segments.push_back(segment);
        }
        if (last) {
            break;
        }
        start = slash + 1;
    }
    std::string result;
    for (const auto segment : segments) {
        result += '/';
        result += segment;
    }
    return result;
}

} // namespace

std::expected<Url, std::string> Url::parse(std::string_view text) {
    const auto fail = [text](std::string_view reason) {
        return std::unexpected{"invalid URL \"" + std::string{text} + "\": " + std::string{reason}};
    };
    // "%" is not in the refused set, so already percent-encoded text passes unchanged.
    if (std::ranges::any_of(text, needs_encoding)) {
        return fail("contains a character that needs percent-encoding");
    }
    const auto scheme_end = scheme_length(text);
    if (scheme_end == 0) {
        return fail("no scheme");
    }
    Url url;
    url.m_scheme = ascii_lowered(text.substr(0, scheme_end));
    auto rest = text.substr(scheme_end + 1);
    if (!rest.starts_with("//")) {
        return fail("no host");
    }
    rest.remove_prefix(2);

    const auto authority_end = rest.find_first_of("/?#");
    const auto authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    if (authority.find('@') != std::string_view::npos) {
        return fail("user information is not supported");
    }
    const auto colon = authority.find(':');
    const auto host = authority.substr(0, colon);
    if (host.empty()) {
        return fail("empty host");
    }
    // Only letters, digits, "-", "." and "_" pass, which also refuses "[" and with it IPv6
    // literals.
    if (!std::ranges::all_of(host, is_host_char)) {
        return fail("unsupported host");
    }
    url.m_host = ascii_lowered(host);
    if (colon != std::string_view::npos) {
        const auto port_text = authority.substr(colon + 1);
        if (!port_text.empty()) {
            unsigned port = 0;
            const auto [end, error] =
                std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
            if (error != std::errc{} || end != port_text.data() + port_text.size() || port > 65535) {
                return fail("invalid port");
            }
            if (default_port(url.m_scheme) != port) {
                url.m_port = static_cast<std::uint16_t>(port);
            }
        }
    }

    // The fragment is cut first, so a "?" after "#" stays in the fragment.
    const auto hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.m_fragment = std::string{rest.substr(hash + 1)};
        rest = rest.substr(0, hash);
    }
    const auto question = rest.find('?');
    if (question != std::string_view::npos) {
        url.m_query = std::string{rest.substr(question + 1)};
        rest = rest.substr(0, question);
    }
    // Here rest is either empty or starts with "/": the authority ended at "/", "?" or "#", and
    // the query and fragment have already been removed.
    if (rest.empty()) {
        // A string, not a literal: assigning either literal trips a false -Wrestrict of GCC 12 at -O3.
        url.m_path = is_special(url.m_scheme) ? std::string{"/"} : std::string{};
    } else {
        url.m_path = remove_dot_segments(rest);
    }
    return url;
}

std::expected<Url, std::string> Url::resolve(std::string_view reference) const {
    if (scheme_length(reference) != 0) {
        return parse(reference);
    }
    // A scheme-relative reference such as "//host/path" takes this URL's scheme.
    if (reference.starts_with("//")) {
        return parse(m_scheme + ':' + std::string{reference});
    }
    const auto path_end = reference.find_first_of("?#");
    const auto path = reference.substr(0, path_end);
    const auto suffix = path_end == std::string_view::npos ? std::string_view{} : reference.substr(path_end);

    std::string resolved = origin();
    if (path.starts_with('/')) {
        resolved += path;
    } else if (!path.empty()) {
        // A relative path replaces everything after the last "/" of the base path, so base
        // "/docs/a.html" with "b.html" gives "/docs/b.html". Segments such as "../x" are then
        // removed by parse.
        resolved += m_path.empty() ? std::string{"/"} : m_path.substr(0, m_path.rfind('/') + 1);
        resolved += path;
    } else {
        // With no path, as in "?q" or "#top", the base path stays and the base query is kept
        // unless the reference brings its own. The base fragment is never carried over.
        resolved += m_path;
        if (!suffix.starts_with('?') && m_query) {
            resolved += '?' + *m_query;
        }
    }
    resolved += suffix;
    return parse(resolved);
}

std::string Url::origin() const {
    auto text = m_scheme + "://" + m_host;
    if (m_port) {
        text += ':' + std::to_string(*m_port);
    }
    return text;
}

std::string Url::serialize() const {
    auto text = origin() + m_path;
    // A query or fragment that is present but empty still writes its "?" or "#".
    if (m_query) {
        text += '?' + *m_query;
    }
    if (m_fragment) {
        text += '#' + *m_fragment;
    }
    return text;
}

} // namespace trellis
