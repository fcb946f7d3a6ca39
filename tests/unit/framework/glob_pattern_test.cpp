/*
 * Checks glob compilation and matching against a table of pattern and candidate pairs, the refusal
 * of a lone trailing backslash, and that a pattern of many stars finishes on a long input that
 * nearly matches. Each compiled pattern must also give back its source text unchanged.
 */
#include <gtest/gtest.h>
#include <string>

#include "framework/values/glob_pattern.hpp"

namespace trellis {
namespace {

TEST(GlobPattern, MatchesByItsRules) {
    struct Case {
        std::string pattern;
        std::string candidate;
        bool matches;
    };
    // Matching covers the whole string and is case-sensitive. A star may match nothing, a question
    // mark matches exactly one character, and a backslash makes the next character literal,
    // including another backslash.
    const Case cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "mai", false},
        {"", "", true},
        {"", "main", false},
        {"*", "", true},
        {"*", "anything", true},
        {"live-*", "live-call", true},
        {"live-*", "live-", true},
        {"live-*", "alive-call", false},
        {"*-call", "live-call", true},
        {"l*e*l", "live-call", true},
        {"l*e*x", "live-call", false},
        {"p?ll", "pill", true},
        {"p?ll", "pll", false},
        {"a*b*c*d", "aXbXcXbXcXd", true},
        {"\\*", "*", true},
        {"\\*", "x", false},
        {"\\?", "?", true},
        {"\\\\", "\\", true},
        {"https://*.example/*", "https://app.example/page", true},
    };
    for (const auto& [pattern, candidate, matches] : cases) {
        const auto compiled = GlobPattern::compile(pattern);
        ASSERT_TRUE(compiled) << pattern;
        EXPECT_EQ(compiled->matches(candidate), matches) << pattern << " vs " << candidate;
        EXPECT_EQ(compiled->text(), pattern);
    }
}

TEST(GlobPattern, RejectsAnUnpairedEscape) {
    EXPECT_FALSE(GlobPattern::compile("main\\"));
    EXPECT_FALSE(GlobPattern::compile("\\"));
}

// The pattern is thirty stars, then thirty a's and a b, and the input is five thousand a's with no
// b. A matcher that retried every way of splitting the run among the stars would not end in any
// reasonable time; this one must simply answer false.
TEST(GlobPattern, StaysLinearOnPathologicalInput) {
    const auto pattern = GlobPattern::compile(std::string(30, '*') + std::string(30, 'a') + "b").value();
    EXPECT_FALSE(pattern.matches(std::string(5000, 'a')));
}

} // namespace
} // namespace trellis
