/*
 * Checks that SemanticVersion parses only well-formed version text, writes it back unchanged,
 * splits numeric and textual pre-release identifiers, and orders versions by precedence while
 * ignoring build metadata. The largest 64-bit unsigned value is accepted as a major number and one
 * more is rejected, so each number must fit in 64 bits and overflow is a parse error.
 */
#include <gtest/gtest.h>
#include <string>

#include "framework/values/semantic_version.hpp"

namespace trellis {
namespace {

TEST(SemanticVersion, ParsesAndWritesBackTheSameText) {
    for (const std::string text : {"2.3.21", "0.0.0", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
                                   "1.0.0-x.7.z.92", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
                                   "1.0.0-x-y-z.--", "18446744073709551615.0.0"}) {
        const auto version = SemanticVersion::parse(text);
        ASSERT_TRUE(version) << text << ": " << version.error();
        EXPECT_EQ(version->to_string(), text);
    }
}

// Pre-release identifiers made only of digits become numbers and the others stay text; build
// metadata always stays text, so "7" is a string.
TEST(SemanticVersion, SplitsItsParts) {
    const auto version = SemanticVersion::parse("2.3.21-rc.10+build.7");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->major, 2u);
    EXPECT_EQ(version->minor, 3u);
    EXPECT_EQ(version->patch, 21u);
    EXPECT_EQ(version->pre_release,
              (std::vector<SemanticVersion::PreReleaseIdentifier>{std::string{"rc"}, std::uint64_t{10}}));
    EXPECT_EQ(version->build_metadata, (std::vector<std::string>{"build", "7"}));
}

// Refused: leading zeros in numbers or numeric pre-release identifiers, empty identifiers, a
// trailing "-" or "+", a "v" prefix, a leading space, a negative number, and characters other than
// letters, digits and hyphens.
TEST(SemanticVersion, RejectsWhatTheRulesForbid) {
    for (const std::string text : {"", "2.3", "2.3.21.1", "02.3.21", "2.03.21", "2.3.021", "v2.3.21",
                                   "2.3.21-", "2.3.21-rc..1", "2.3.21-01", "2.3.21+", "2.3.21+a..b",
                                   "2.3.21-r_c", " 2.3.21", "2.3.-1", "18446744073709551616.0.0", "1.a.0"}) {
        EXPECT_FALSE(SemanticVersion::parse(text)) << '"' << text << '"';
    }
}

// Numeric identifiers compare as numbers, so beta.2 is below beta.11; a numeric identifier is
// below a textual one, a shorter list is below a longer one with the same start, and any
// pre-release is below its plain release.
TEST(SemanticVersion, OrdersByPrecedence) {
    // Each is of lower precedence than the next.
    const std::string ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                     "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                                     "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                                     "1.1.0",       "2.0.0",         "2.3.21",
                                     "10.0.0"};
    // Both directions are checked for each adjacent pair.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const auto lower = SemanticVersion::parse(ascending[i]).value();
        const auto higher = SemanticVersion::parse(ascending[i + 1]).value();
        EXPECT_EQ(compare_precedence(lower, higher), std::strong_ordering::less) << ascending[i];
        EXPECT_EQ(compare_precedence(higher, lower), std::strong_ordering::greater) << ascending[i];
    }
}

// Equality compares the metadata as well; precedence does not.
TEST(SemanticVersion, BuildMetadataCountsForEqualityButNotForPrecedence) {
    const auto a = SemanticVersion::parse("1.0.0+a").value();
    const auto b = SemanticVersion::parse("1.0.0+b").value();
    EXPECT_NE(a, b);
    EXPECT_EQ(compare_precedence(a, b), std::strong_ordering::equal);
}

} // namespace
} // namespace trellis
