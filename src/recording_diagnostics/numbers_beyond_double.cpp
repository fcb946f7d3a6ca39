/*
 * Rewrites a JSON text so that each number too large for a double reads as 0.0, for a second try
 * by the JSON reader. The scan copies strings whole and other characters one at a time. It cuts
 * out each run of number characters and checks it against the JSON number grammar. It replaces the
 * run only when from_chars finds it out of range and its magnitude is large rather than tiny.
 */
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "recording_diagnostics/sax_tokens.hpp"

namespace varnu::recording_diagnostics {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The parts of a JSON number, when `token` is one exactly.
struct NumberParts {
    std::string_view integer;
    std::string_view fraction;
    std::int64_t exponent = 0; // saturated far beyond any double's
};

std::optional<NumberParts> json_number_parts(std::string_view token) {
    // The cap keeps the digit loop from overflowing int64 on a long exponent while staying far
    // past any double's range.
    constexpr std::int64_t exponent_bound = 1'000'000'000;
    NumberParts parts;
    std::size_t at = token.starts_with('-') ? 1 : 0;
    const auto digits_from = [&](std::size_t from) {
        auto end = from;
        while (end < token.size() && is_digit(token[end])) {
            ++end;
        }
        return end;
    };
    auto end = digits_from(at);
    // No digits, or a leading zero followed by more digits such as "012", is not JSON; "0" alone
    // passes.
    if (end == at || (token[at] == '0' && end - at > 1)) {
        return std::nullopt;
    }
    parts.integer = token.substr(at, end - at);
    at = end;
    if (at < token.size() && token[at] == '.') {
        end = digits_from(at + 1);
        if (end == at + 1) {
            return std::nullopt;
        }
        parts.fraction = token.substr(at + 1, end - at - 1);
        at = end;
    }
    if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
        ++at;
        const bool negative = at < token.size() && token[at] == '-';
        if (at < token.size() && (token[at] == '-' || token[at] == '+')) {
            ++at;
        }
        end = digits_from(at);
        if (end == at) {
            return std::nullopt;
        }
        for (; at < end; ++at) {
            // Digits accumulate left to right: "308" gives 3, 30, 308.
            parts.exponent = std::min(parts.exponent * 10 + (token[at] - '0'), exponent_bound);
        }
        parts.exponent = negative ? -parts.exponent : parts.exponent;
    }
    // Leftovers, as when "1-2" was cut out as one run, mean the run is not exactly one number.
    if (at != token.size()) {
        return std::nullopt;
    }
    return parts;
}

// Whether a JSON number is too large in magnitude for a double (a too small one reads as 0 or a subnormal).
bool is_beyond_double(std::string_view token, const NumberParts& parts) {
    double value = 0;
    const auto read = std::from_chars(token.data(), token.data() + token.size(), value);
    if (read.ec != std::errc::result_out_of_range) {
        return false;
    }
    // Out of range either way: it is too large when its first significant digit stands left of the point.
    const auto leading_zeros = std::min(parts.integer.find_first_not_of('0'), parts.integer.size());
    auto decimal_exponent = static_cast<std::int64_t>(parts.integer.size() - leading_zeros) + parts.exponent;
    if (leading_zeros == parts.integer.size()) {
        decimal_exponent -=
            static_cast<std::int64_t>(std::min(parts.fraction.find_first_not_of('0'), parts.fraction.size()));
    }
    return decimal_exponent > 0;
}

} // namespace

std::string with_numbers_beyond_double_as_zero(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') { // a string, with its escapes, is copied as it stands
            auto end = at + 1;
            while (end < text.size() && text[end] != '"') {
                // A backslash skips the next character, so an escaped quote does not end the
                // string; an unterminated string runs to the end of the text.
                end += text[end] == '\\' ? 2 : 1;
            }
            end = std::min(end + 1, text.size());
            out.append(text.substr(at, end - at));
            at = end;
            continue;
        }
        if (c != '-' && !is_digit(c)) {
            out.push_back(c);
            ++at;
            continue;
        }
        auto end = at;
        // The run may span more than one number's characters; json_number_parts then refuses it
        // and it is copied unchanged.
        while (end < text.size() && (is_digit(text[end]) || text[end] == '-' || text[end] == '+' ||
                                     text[end] == '.' || text[end] == 'e' || text[end] == 'E')) {
            ++end;
        }
        const auto token = text.substr(at, end - at);
        const auto parts = json_number_parts(token);
        out.append(parts && is_beyond_double(token, *parts) ? std::string_view{"0.0"} : token);
        at = end;
    }
    return out;
}

} // namespace varnu::recording_diagnostics
