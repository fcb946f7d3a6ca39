/*
 * Checks that is_valid_utf8 accepts well-formed text and refuses each kind of malformed sequence,
 * and that unix_millis truncates to whole milliseconds and gives 0 for any time before 1970.
 */
#include <gtest/gtest.h>
#include <string>

#include "recording_diagnostics/clock.hpp"
#include "recording_diagnostics/utf8.hpp"

namespace varnu::recording_diagnostics {
namespace {

TEST(Utf8, AcceptsWellFormedTextOnly) {
    // The ASCII run puts each bad sequence after a long stretch of plain bytes, and the last case
    // puts a lone continuation byte 0x80 in the middle of otherwise valid text.
    const std::string ascii_run = "a journal line, long enough for whole words ";
    const std::vector<std::pair<std::string, bool>> cases{
        {"", true},
        {ascii_run + "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80" + ascii_run, true},
        {ascii_run + "\xFF", false},             // never a UTF-8 byte
        {ascii_run + "\xC0\xAF", false},         // overlong
        {ascii_run + "\xE0\x80\xAF", false},     // overlong
        {ascii_run + "\xED\xA0\x80", false},     // a surrogate
        {ascii_run + "\xF4\x90\x80\x80", false}, // above U+10FFFF
        {ascii_run + "\xE2\x82", false},         // cut off
        {"\xC3\xA9" + ascii_run + "\x80" + ascii_run, false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(is_valid_utf8(text), valid) << text;
    }
}

TEST(Clock, CountsWholeMillisecondsAndZeroBefore1970) {
    using namespace std::chrono;
    // Microseconds are truncated, not rounded: 1999 µs gives 1 ms.
    EXPECT_EQ(unix_millis(system_clock::time_point{microseconds{1999}}), 1U);
    EXPECT_EQ(unix_millis(system_clock::time_point{seconds{1700000000}}), 1700000000000U);
    // Any time before the epoch, even 1 µs, gives 0 instead of a negative or wrapped value.
    EXPECT_EQ(unix_millis(system_clock::time_point{microseconds{-1}}), 0U);
    EXPECT_EQ(unix_millis(system_clock::time_point{hours{-24}}), 0U);
}

} // namespace
} // namespace varnu::recording_diagnostics
