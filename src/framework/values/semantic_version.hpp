#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trellis {

// A version by the rules of Semantic Versioning 2.0.0: "major.minor.patch", optional pre-release
// identifiers after "-", optional build metadata after "+".
struct SemanticVersion {
    // A pre-release identifier is numeric (compared as a number) or alphanumeric (compared as text).
    using PreReleaseIdentifier = std::variant<std::uint64_t, std::string>;

    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<PreReleaseIdentifier> pre_release;
    std::vector<std::string> build_metadata;

    // Rejects leading zeros in numeric parts, empty identifiers, characters outside [0-9A-Za-z-] and
    // numbers that do not fit 64 bits.
    [[nodiscard]] static std::expected<SemanticVersion, std::string> parse(std::string_view text);

    std::string to_string() const;

    // Equal in every part, build metadata included.
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Precedence: build metadata is ignored, so "1.0.0+a" and "1.0.0+b" compare equivalent, and a pre-release
// precedes its release.
std::strong_ordering compare_precedence(const SemanticVersion& left, const SemanticVersion& right);

} // namespace trellis
