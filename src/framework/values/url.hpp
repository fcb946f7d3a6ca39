#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace trellis {

// An absolute URL with a host ("scheme://host[:port]/path?query#fragment"), kept in the URL Standard's
// serialised form: scheme and host in lower case, a special scheme's default port dropped, an empty
// special path written "/", dot segments removed.
//
// The parser accepts a strict subset of the URL Standard, enough for the URLs an application compiles in:
// no user information, no IPv6 literal, no character that the standard would percent-encode. Anything else
// is an error rather than a guess.
class Url {
public:
    [[nodiscard]] static std::expected<Url, std::string> parse(std::string_view text);

    // Resolves `reference` against this URL as a relative reference ("/?view=pill", "page.html", "?q",
    // "#top", "//host/") or an absolute URL.
    [[nodiscard]] std::expected<Url, std::string> resolve(std::string_view reference) const;

    const std::string& scheme() const { return m_scheme; }
    const std::string& host() const { return m_host; }
    // Absent when the URL names no port or the scheme's default one.
    std::optional<std::uint16_t> port() const { return m_port; }
    const std::string& path() const { return m_path; }
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }

    // "scheme://host[:port]", as a page's origin is written.
    std::string origin() const;
    std::string serialize() const;

    friend bool operator==(const Url&, const Url&) = default;

private:
    std::string m_scheme;
    std::string m_host;
    std::optional<std::uint16_t> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

} // namespace trellis
