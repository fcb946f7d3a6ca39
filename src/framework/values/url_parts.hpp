#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace trellis {

// The parts of an absolute URL that decide where it leads, read as the URL Standard's parser (and so the web
// engine) reads them: leading and trailing controls and spaces ignored, tabs and newlines dropped, scheme and
// host lower-cased, IPv4 hosts in dotted-decimal form (also from "127.1" or "0x7f.1"), IPv6 hosts compressed
// in brackets, user information skipped, a scheme's default port dropped. Path, query and fragment are kept
// as given: a "%" without two hex digits after it stays as it is.
//
// Only web schemes (http, https, ws, wss, ftp) have a host here; for any other scheme (file, about, data,
// blob, mailto, ...) only the scheme is read.
struct UrlParts {
    std::string scheme;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    // The URL with its scheme and authority rewritten in the forms above; the rest as given.
    std::string serialized;
};

// The port a web scheme (http, https, ws, wss, ftp) means when a URL names none; absent for other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The length of a leading "scheme:" (without the colon), or 0 when `text` does not start with one.
std::size_t scheme_length(std::string_view text);

// An error for what the URL Standard's parser would refuse (no scheme, a web URL with an empty host, a host
// with a forbidden character, a bad IPv4 or IPv6 address, a port that is not a number up to 65535), and for
// a host that is not ASCII once percent-decoded: the engine hands hosts over in their ASCII form.
[[nodiscard]] std::expected<UrlParts, std::string> parse_url_parts(std::string_view text);

// The origin of the page at `text`, "scheme://host[:port]" in the forms above; absent for a URL without a
// host and for one that cannot be read.
std::optional<std::string> origin_of_url(std::string_view text);

} // namespace trellis
