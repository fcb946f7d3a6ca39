/*
 * Reads absolute URLs the way the URL Standard's parser does, but only as far as scheme, host and
 * port. parse_url_parts cleans the text and finds the scheme with scheme_length. For a scheme
 * default_port knows, it splits the authority, hands the host to parse_host and the port to
 * parse_port, and rebuilds the serialized form; other schemes keep only scheme and text.
 * parse_host sends bracketed hosts through parse_ipv6 and serialize_ipv6. It percent-decodes and
 * lower-cases other hosts, and rewrites those whose last label is numeric through ipv4_host.
 * origin_of_url is parse_url_parts followed by origin_of.
 */
#include "framework/values/url_parts.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "framework/values/ascii.hpp"

namespace trellis {
namespace {

using Failure = std::unexpected<std::string>;

// Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
std::string cleaned(std::string_view text) {
    // Bytes 0x80 and above are not trimmed, because the char is compared as unsigned.
    const auto is_control_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_control_or_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_control_or_space(text.back())) {
        text.remove_suffix(1);
    }
    std::string result;
    std::ranges::copy_if(text, std::back_inserter(result),
                         [](char c) { return c != '\t' && c != '\n' && c != '\r'; });
    return result;
}

std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        parts.push_back(text.substr(start, dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// One part of an IPv4 address: decimal, octal with a leading "0", or hexadecimal with "0x". Values beyond
// 32 bits are held at 2^32, which every caller refuses.
std::optional<std::uint64_t> ipv4_number(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    int radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    constexpr std::uint64_t too_large = std::uint64_t{1} << 32;
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = hex_digit_value(c);
        if (digit < 0 || digit >= radix) {
            return std::nullopt;
        }
        value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                         too_large);
    }
    return value;
}

bool ends_in_a_number(std::string_view host) {
    // One trailing empty label from a final dot is ignored, so "1.2.3.4." still counts, and an
    // empty host returns false. The last label counts when it is all decimal digits or any form
    // ipv4_number reads, such as "0x1f"; "com" does not, since "c" is no decimal digit.
    auto parts = split_on_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    const auto last = parts.back();
    return (!last.empty() && std::ranges::all_of(last, is_ascii_digit)) || ipv4_number(last).has_value();
}

std::expected<std::string, std::string> ipv4_host(std::string_view host) {
    auto parts = split_on_dots(host);
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    // A trailing dot was dropped just above, so "1.2.3.4." has four parts, while "1.2.3.4.5"
    // fails.
    if (parts.size() > 4) {
        return Failure{"an IPv4 address has more than four parts"};
    }
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = ipv4_number(part);
        if (!number) {
            return Failure{"an IPv4 address has a part that is not a number"};
        }
        numbers.push_back(*number);
    }
    const auto last = numbers.back();
    numbers.pop_back();
    // Each part but the last must fit a byte, and the last must fill the bytes left. With one,
    // two, three or four parts, the last must be below 2^32, 2^24, 2^16 or 2^8.
    if (std::ranges::any_of(numbers, [](std::uint64_t number) { return number > 255; }) ||
        last >= (std::uint64_t{1} << (8 * (5 - parts.size())))) {
        return Failure{"an IPv4 address is out of range"};
    }
    auto address = last;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += std::to_string((address >> shift) & 0xFF);
        if (shift > 0) {
            text += '.';
        }
    }
    return text;
}

using Ipv6Address = std::array<std::uint16_t, 8>;

// Reads the dotted IPv4 tail of an IPv6 address into two pieces from `piece` on.
bool read_ipv4_tail(std::string_view text, Ipv6Address& address, std::size_t& piece) {
    int numbers_seen = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (numbers_seen > 0) {
            if (text[at] != '.' || numbers_seen >= 4) {
                return false;
            }
            ++at;
        }
        if (at >= text.size() || !is_ascii_digit(text[at])) {
            return false;
        }
        std::optional<int> value;
        while (at < text.size() && is_ascii_digit(text[at])) {
            const int digit = text[at] - '0';
            // This is true only after a first digit 0, so "01" fails while "0" passes; an empty
            // optional never equals 0.
            if (value == 0) {
                return false; // no leading zeros
            }
            value = value.value_or(0) * 10 + digit;
            if (*value > 255) {
                return false;
            }
            ++at;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *value);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) {
            ++piece;
        }
    }
    return numbers_seen == 4;
}

// Fills pieces left to right and keeps in compress the index reached at a "::". At the end, the
// pieces written from compress on are swapped to the end of the array, leaving zeros before them.
// Example "::1": the leading "::" sets piece and compress to 1, "1" goes to address[1] and piece
// becomes 2, and the single swap moves it to address[7]. Without "::", exactly eight pieces must
// be read.
std::optional<Ipv6Address> parse_ipv6(std::string_view text) {
    Ipv6Address address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t at = 0;
    if (text.starts_with(':')) {
        if (!text.starts_with("::")) {
            return std::nullopt;
        }
        at = 2;
        compress = ++piece;
    }
    while (at < text.size()) {
        if (piece == 8) {
            return std::nullopt;
        }
        if (text[at] == ':') {
            if (compress) {
                return std::nullopt;
            }
            ++at;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits form one piece; a fifth leaves at on a hex digit that is neither
        // ":" nor ".", which fails below.
        while (length < 4 && at < text.size() && hex_digit_value(text[at]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_digit_value(text[at]));
            ++at;
            ++length;
        }
        if (at < text.size() && text[at] == '.') {
            if (length == 0 || piece > 6 || !read_ipv4_tail(text.substr(at - length), address, piece)) {
                return std::nullopt;
            }
            at = text.size();
            break;
        }
        if (at < text.size() && text[at] == ':') {
            ++at;
            // A ":" that ends the text, as in "1:", fails.
            if (at == text.size()) {
                return std::nullopt;
            }
        } else if (at < text.size()) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // swaps counts the pieces written from compress on; they are moved to the end, last one
        // first.
        auto swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // The first longest run of two or more zero pieces is written "::".
    std::optional<std::size_t> compress;
    // A run must be strictly longer than the best so far, so a single zero piece is never
    // compressed and the first of two equal runs wins. Example [0,0,0,0,0,0,0,1] gives "[::1]".
    std::size_t longest = 1;
    for (std::size_t start = 0; start < 8;) {
        auto end = start;
        while (end < 8 && address[end] == 0) {
            ++end;
        }
        if (end - start > longest) {
            longest = end - start;
            compress = start;
        }
        start = end == start ? start + 1 : end;
    }
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (compress && i >= *compress && i < *compress + longest) {
            if (i == *compress) {
                // At index 0 both colons are written here; elsewhere the previous piece already
                // wrote one, so a trailing run after piece 0 yields "1::".
                text += i == 0 ? "::" : ":";
            }
            continue;
        }
        std::string piece;
        // The body runs at least once, so a zero piece prints "0". Digits come out lower-case and
        // without leading zeros.
        for (auto value = address[i]; piece.empty() || value != 0;
             value = static_cast<std::uint16_t>(value / 16)) {
            piece.insert(piece.begin(), digits[value % 16]);
        }
        text += piece;
        if (i != 7) {
            text += ':';
        }
    }
    return text + "]";
}

bool is_forbidden_in_domain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F ||
           std::string_view{"#%/:<>?@[\\]^|"}.find(c) != std::string_view::npos;
}

std::expected<std::string, std::string> parse_host(std::string_view text) {
    if (text.starts_with('[')) {
        if (!text.ends_with(']')) {
            return Failure{"an IPv6 address without its closing \"]\""};
        }
        const auto address = parse_ipv6(text.substr(1, text.size() - 2));
        if (!address) {
            return Failure{"an invalid IPv6 address"};
        }
        return serialize_ipv6(*address);
    }
    // Decoding happens before any check, so "%2F" becomes "/" and is refused as forbidden. A "%"
    // without two hex digits after it stays and is refused the same way.
    std::string domain;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size() && hex_digit_value(text[at + 1]) >= 0 &&
            hex_digit_value(text[at + 2]) >= 0) {
            domain += static_cast<char>(hex_digit_value(text[at + 1]) * 16 + hex_digit_value(text[at + 2]));
            at += 2;
        } else {
            domain += text[at];
        }
    }
    // Lower-casing follows decoding, so an encoded capital letter ends up lower-case as well.
    std::ranges::transform(domain, domain.begin(), ascii_lower);
    if (domain.empty()) {
        return Failure{"empty host"};
    }
    if (std::ranges::any_of(domain, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return Failure{"a host that is not ASCII"};
    }
    if (std::ranges::any_of(domain, is_forbidden_in_domain)) {
        return Failure{"a host with a forbidden character"};
    }
    // Only hosts whose last label is numeric are read as IPv4, so "example.com" stays a domain
    // while "example.1" fails in ipv4_host.
    return ends_in_a_number(domain) ? ipv4_host(domain) : std::expected<std::string, std::string>{domain};
}

std::expected<std::optional<std::uint16_t>, std::string> parse_port(std::string_view text,
                                                                    std::string_view scheme) {
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned long value = 0;
    for (const char c : text) {
        if (!is_ascii_digit(c)) {
            return Failure{"a port that is not a number"};
        }
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) {
            return Failure{"a port over 65535"};
        }
    }
    if (default_port(scheme) == value) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// "scheme://host[:port]" of parts that have a host.
std::string origin_of(const UrlParts& parts) {
    auto origin = parts.scheme + "://" + *parts.host;
    if (parts.port) {
        origin += ':' + std::to_string(*parts.port);
    }
    return origin;
}

} // namespace

// Having a value here marks the schemes that have a host, both for parse_url_parts and for Url's
// is_special.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    return std::nullopt;
}

std::size_t scheme_length(std::string_view text) {
    if (text.empty() || !is_ascii_alpha(text.front())) {
        return 0;
    }
    const auto end = std::ranges::find_if_not(text, [](char c) {
        return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
    });
    return end != text.end() && *end == ':' ? static_cast<std::size_t>(end - text.begin()) : 0;
}

std::expected<UrlParts, std::string> parse_url_parts(std::string_view original) {
    const auto text = cleaned(original);
    const auto scheme_end = scheme_length(text);
    if (scheme_end == 0) {
        return Failure{"no scheme"};
    }
    UrlParts parts;
    parts.scheme = ascii_lowered(std::string_view{text}.substr(0, scheme_end));
    std::string_view rest = std::string_view{text}.substr(scheme_end + 1);
    // Any other scheme stops here with host and port absent; serialized is the lower-cased scheme,
    // ":" and the cleaned rest.
    if (!default_port(parts.scheme)) {
        parts.serialized = parts.scheme + ':' + std::string{rest};
        return parts;
    }

    // A web scheme takes any run of slashes, either way round, before its authority.
    while (rest.starts_with('/') || rest.starts_with('\\')) {
        rest.remove_prefix(1);
    }
    const auto authority_end = rest.find_first_of("/\\?#");
    auto authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    if (const auto at_sign = authority.rfind('@'); at_sign != std::string_view::npos) {
        authority.remove_prefix(at_sign + 1);
    }
    auto host_end = authority.find(':');
    // For a bracketed host, the host runs through "]", so colons inside an IPv6 address are not
    // taken for a port. Without "]", it runs to the end and parse_host reports the missing
    // bracket.
    if (authority.starts_with('[')) {
        const auto bracket = authority.find(']');
        host_end = bracket == std::string_view::npos ? bracket : bracket + 1;
    }
    const auto host_text = authority.substr(0, host_end);
    const auto after_host = host_end >= authority.size() ? std::string_view{} : authority.substr(host_end);
    if (host_text.empty()) {
        return Failure{"empty host"};
    }
    // Only text after a "]" can start with something other than ":", as in "[::1]x".
    if (!after_host.empty() && !after_host.starts_with(':')) {
        return Failure{"characters after an IPv6 address"};
    }
    auto host = parse_host(host_text);
    if (!host) {
        return Failure{host.error()};
    }
    auto port = parse_port(after_host.empty() ? after_host : after_host.substr(1), parts.scheme);
    if (!port) {
        return Failure{port.error()};
    }
    parts.host = std::move(*host);
    parts.port = *port;

    parts.serialized = origin_of(parts);
    if (!rest.starts_with('/') && !rest.starts_with('\\')) {
        parts.serialized += '/';
    }
    // With no query or fragment, find_first_of returns npos, which min turns into the length.
    // Backslashes become slashes only in the path, not in the query or fragment.
    const auto path_end = std::min(rest.find_first_of("?#"), rest.size());
    std::ranges::replace_copy(rest.substr(0, path_end), std::back_inserter(parts.serialized), '\\', '/');
    parts.serialized += rest.substr(path_end);
    return parts;
}

std::optional<std::string> origin_of_url(std::string_view text) {
    // Absent both when parsing fails and for schemes without a host.
    const auto parts = parse_url_parts(text);
    if (!parts || !parts->host) {
        return std::nullopt;
    }
    return origin_of(*parts);
}

} // namespace trellis
