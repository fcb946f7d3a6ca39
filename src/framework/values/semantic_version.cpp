/*
 * Parses, prints and orders Semantic Versioning strings. parse cuts the text at the first "+" for
 * build metadata, then at the first "-" before it for the pre-release, and reads the three dotted
 * core numbers through parse_number. Pre-release identifiers are stored as numbers when all digits
 * and as text otherwise, which is what lets compare_identifiers rank them by variant alternative.
 * to_string writes the parts back in the same layout, and compare_precedence orders the core
 * numbers first, then release against pre-release, then the identifier lists.
 */
#include "framework/values/semantic_version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace trellis {
namespace {

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Empty or non-digit text fails first, so from_chars only ever sees digits. "0" is accepted while
// "01" is refused, and a value above 2^64-1 makes from_chars report an error, which is returned as
// "is too large".
std::expected<std::uint64_t, std::string> parse_number(std::string_view text, std::string_view what) {
    if (text.empty() || !all_digits(text)) {
        return std::unexpected{std::string{what} + " is not a number"};
    }
    if (text.size() > 1 && text.front() == '0') {
        return std::unexpected{std::string{what} + " has a leading zero"};
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::unexpected{std::string{what} + " is too large"};
    }
    return value;
}

// Always returns at least one part, with an empty part for each leading, trailing or doubled dot:
// "a..b" gives "a", "", "b", and "" gives one empty part, which the callers' checks then refuse.
// When no dot is left, dot - start wraps around and substr clamps it to the rest of the text.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto dot = text.find('.', start);
        parts.push_back(text.substr(start, dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

std::expected<void, std::string> check_identifiers(const std::vector<std::string_view>& identifiers,
                                                   std::string_view what) {
    for (const auto identifier : identifiers) {
        if (identifier.empty()) {
            return std::unexpected{std::string{what} + " has an empty identifier"};
        }
        if (!std::ranges::all_of(identifier, is_identifier_char)) {
            return std::unexpected{std::string{what} + " has an invalid character"};
        }
    }
    return {};
}

std::strong_ordering compare_identifiers(const SemanticVersion::PreReleaseIdentifier& left,
                                         const SemanticVersion::PreReleaseIdentifier& right) {
    // Numeric identifiers have lower precedence than alphanumeric ones: the variant's index says so.
    if (left.index() != right.index()) {
        return left.index() <=> right.index();
    }
    if (const auto* number = std::get_if<std::uint64_t>(&left)) {
        return *number <=> std::get<std::uint64_t>(right);
    }
    // Text identifiers compare character by character, so "alpha" < "beta" and "rc10" < "rc9".
    return std::get<std::string>(left).compare(std::get<std::string>(right)) <=> 0;
}

} // namespace

std::expected<SemanticVersion, std::string> SemanticVersion::parse(std::string_view text) {
    // The build part is split off before looking for "-", so in "1.0.0+build-7" the "-" never
    // starts a pre-release. Only the first "-" counts, so "1.2.3-rc-1" has the single identifier
    // "rc-1".
    const auto plus = text.find('+');
    const auto before_build = text.substr(0, plus);
    const auto minus = before_build.find('-');
    const auto core = before_build.substr(0, minus);

    const auto numbers = split_dots(core);
    if (numbers.size() != 3) {
        return std::unexpected{"version \"" + std::string{text} + "\" is not major.minor.patch"};
    }
    SemanticVersion version;
    const std::string_view names[] = {"major version", "minor version", "patch version"};
    std::uint64_t* targets[] = {&version.major, &version.minor, &version.patch};
    // Example "1.2.3-rc.1+b.5" gives major 1, minor 2, patch 3, pre_release {"rc", 1} and
    // build_metadata {"b", "5"}.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto number = parse_number(numbers[i], names[i]);
        if (!number) {
            return std::unexpected{number.error()};
        }
        *targets[i] = *number;
    }

    if (minus != std::string_view::npos) {
        const auto identifiers = split_dots(before_build.substr(minus + 1));
        if (auto checked = check_identifiers(identifiers, "pre-release"); !checked) {
            return std::unexpected{checked.error()};
        }
        for (const auto identifier : identifiers) {
            // An identifier containing a letter or "-" stays text. All-digit ones go through
            // parse_number, which refuses a leading zero such as "01" and values beyond 64 bits.
            if (!all_digits(identifier)) {
                version.pre_release.emplace_back(std::string{identifier});
                continue;
            }
            const auto number = parse_number(identifier, "pre-release identifier");
            if (!number) {
                return std::unexpected{number.error()};
            }
            version.pre_release.emplace_back(*number);
        }
    }

    if (plus != std::string_view::npos) {
        const auto identifiers = split_dots(text.substr(plus + 1));
        if (auto checked = check_identifiers(identifiers, "build metadata"); !checked) {
            return std::unexpected{checked.error()};
        }
        for (const auto identifier : identifiers) {
            // Build identifiers stay text even when numeric, and they may have leading zeros,
            // since they take no part in precedence.
            version.build_metadata.emplace_back(identifier);
        }
    }
    return version;
}

std::string SemanticVersion::to_string() const {
    // For a version that parse produced, parsing this output gives back an equal version. Numbers
    // print without leading zeros, and every text identifier holds a non-digit, so it reads back
    // as text.
    auto text = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    for (std::size_t i = 0; i < pre_release.size(); ++i) {
        text += i == 0 ? '-' : '.';
        const auto& identifier = pre_release[i];
        text += std::holds_alternative<std::uint64_t>(identifier)
                    ? std::to_string(std::get<std::uint64_t>(identifier))
                    : std::get<std::string>(identifier);
    }
    for (std::size_t i = 0; i < build_metadata.size(); ++i) {
        text += i == 0 ? '+' : '.';
        text += build_metadata[i];
    }
    return text;
}

std::strong_ordering compare_precedence(const SemanticVersion& left, const SemanticVersion& right) {
    if (const auto order =
            std::tie(left.major, left.minor, left.patch) <=> std::tie(right.major, right.minor, right.patch);
        order != 0) {
        return order;
    }
    // A release has higher precedence than any of its pre-releases.
    if (left.pre_release.empty() != right.pre_release.empty()) {
        // So "1.0.0-rc.1" comes before "1.0.0".
        return left.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    // The lists compare element by element, and a list that is a prefix of the other comes first.
    // So "1.0.0-alpha" < "1.0.0-alpha.1", and "1.0.0-alpha.1" < "1.0.0-alpha.beta" by the
    // numeric-before-text rule.
    return std::lexicographical_compare_three_way(left.pre_release.begin(), left.pre_release.end(),
                                                  right.pre_release.begin(), right.pre_release.end(),
                                                  compare_identifiers);
}

} // namespace trellis
