/*
 * Tests deserialize_entry, which reads one journal line, and parse_journal_lines, which splits
 * journal text into entries. Most cases start from written_line, a line with members in the
 * writer's order, and change one piece with replaced. Each LineCase names the expected message; an
 * empty message means the line must read, and "*" accepts any refusal. The suites cover the object
 * and array forms, numbers in skipped members, the processId range, string and surrounding-text
 * rules, and raw NUL bytes. The plain tests round-trip serialize_entry output, decode escapes and
 * skip bad lines.
 */
#include <gtest/gtest.h>
#include <string>
#include <string_view>

#include "journal_fixture.hpp"
#include "recording_diagnostics/entry_line_reader.hpp"
#include "recording_diagnostics/journal_lines.hpp"
#include "recording_diagnostics/serialize.hpp"

namespace varnu::recording_diagnostics {
namespace {

// Every optional is written as null, which reads as absent. In the line, the first `"code":null`,
// `"processId":null`, `"pillVisible":null` and `"at":1` all belong to this event, so replaced hits
// them here.
constexpr std::string_view event_json =
    R"({"at":1,"kind":"start","recordingId":"r","chunks":null,"code":null,"processId":null,"pillVisible":null})";

// A line as the writer writes it, with `members` (already JSON) in place of the members after "event".
std::string line_with(std::string_view before_event, std::string_view after_event) {
    // Appended piece by piece: GCC 12 at -O3 misreads "literal" + std::string as an overlapping copy.
    std::string line{"{"};
    // after_event must begin with its own comma when it is not empty, since none is added after
    // the event.
    line.append(before_event).append("\"event\":").append(event_json).append(after_event).append("}");
    return line;
}

const std::string written_line = line_with(
    R"("userId":"u",)",
    R"(,"shellVersion":"2.3.21","runtimeVersion":"2.50.1","processId":7,"window":"main","osVersion":"6.1.0")");

// The Entry that written_line stands for; its event leaves the optionals absent, matching the
// nulls in event_json.
Entry written_entry() {
    Entry entry;
    entry.user_id = "u";
    entry.event.at = 1;
    entry.event.kind = "start";
    entry.event.recording_id = "r";
    entry.shell_version = "2.3.21";
    entry.runtime_version = "2.50.1";
    entry.process_id = 7;
    entry.window = "main";
    entry.os_version = "6.1.0";
    return entry;
}

// Replaces only the first occurrence. A missing pattern records a non-fatal failure and returns
// the text unchanged, so a mistyped pattern fails the run instead of quietly testing the untouched
// line.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << from << " in " << text;
        return text;
    }
    return text.replace(at, from.size(), to);
}

// For example, depth 3 gives [[[]]].
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

struct LineCase {
    std::string line;
    std::string error; // "" when the line reads
};

class JournalLines : public ::testing::TestWithParam<LineCase> {};

// A line that reads is only checked for success here; its content is checked by the plain tests
// below.
TEST_P(JournalLines, AreReadOrRejectedWhole) {
    const auto& [line, error] = GetParam();
    const auto entry = deserialize_entry(line);
    if (error.empty()) {
        EXPECT_TRUE(entry) << line << "\n" << entry.error();
    } else {
        ASSERT_FALSE(entry) << line;
        if (error != "*") {
            EXPECT_EQ(entry.error(), error) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ObjectForm, JournalLines,
    ::testing::Values(
        LineCase{written_line, ""}, LineCase{" \t" + written_line + " \t\r", ""},
        LineCase{replaced(written_line, R"(,"osVersion":"6.1.0")", ""), ""},
        LineCase{replaced(written_line, R"("osVersion":"6.1.0")", R"("osVersion":null)"),
                 "invalid type: null, expected a string"},
        LineCase{replaced(written_line, R"("userId":"u",)", ""), "missing field `userId`"},
        LineCase{replaced(written_line, R"(,"window":"main")", ""), "missing field `window`"},
        LineCase{replaced(written_line, R"("userId")", R"("UserId")"), "missing field `userId`"},
        LineCase{replaced(written_line, R"("userId")", R"("user\u0049d")"), ""},
        LineCase{"{}", "missing field `userId`"},
        LineCase{replaced(written_line, R"("window":"main")", R"("window":"main","window":"main")"),
                 "duplicate field `window`"},
        LineCase{replaced(written_line, R"("userId":"u",)",
                          R"("x":null,"x":[1,{"a":[true,{"b":"c"}]}],"y":-1.5e3,"userId":"u",)"),
                 ""},
        LineCase{replaced(written_line, R"("userId":"u",)", R"("x":tru,"userId":"u",)"), "*"},
        LineCase{replaced(written_line, R"("userId":"u",)", R"("x":)" + nested(120) + R"(,"userId":"u",)"),
                 ""},
        LineCase{replaced(written_line, R"("userId":"u",)", R"("x":)" + nested(200) + R"(,"userId":"u",)"),
                 "recursion limit exceeded"},
        LineCase{replaced(written_line, R"("pillVisible":null)", R"("pillVisible":null,"extra":1)"), "*"},
        LineCase{replaced(written_line, R"("code":null)", R"("code":null,"code":null)"),
                 "duplicate field `code`"},
        LineCase{replaced(written_line, "}", "},"), "*"}));

// A skipped member may hold any JSON number, however far beyond the range of double; a field that is read
// still refuses one.
INSTANTIATE_TEST_SUITE_P(
    NumbersBeyondDouble, JournalLines,
    ::testing::Values(
        LineCase{replaced(written_line, R"("userId":"u",)", R"("x":1e309,"userId":"u",)"), ""},
        LineCase{replaced(written_line, R"("userId":"u",)", R"("x":-1.5E+400,"userId":"u",)"), ""},
        LineCase{replaced(written_line, R"("userId":"u",)",
                          R"("x":)" + std::string(400, '9') + R"(,"userId":"u",)"),
                 ""},
        LineCase{
            replaced(written_line, R"("userId":"u",)", R"("x":[{"y":[1e999]}],"z":"1e999","userId":"u",)"),
            ""},
        LineCase{replaced(written_line, R"("userId":"u",)", R"("x":1e-400,"userId":"u",)"), ""},
        LineCase{replaced(written_line, R"("userId":"u",)", R"("x":1e309,"y":0123,"userId":"u",)"), "*"},
        LineCase{replaced(written_line, R"("userId":"u",)", R"("x":1e309,"y":01e400,"userId":"u",)"), "*"},
        LineCase{replaced(written_line, R"("userId":"u",)", R"("x":1e309-,"userId":"u",)"), "*"},
        LineCase{replaced(written_line, R"("processId":7)", R"("processId":1e309)"), "*"},
        LineCase{replaced(written_line, R"("at":1)", R"("at":)" + std::string(400, '1')), "*"},
        LineCase{replaced(written_line, R"("window":"main")", R"("window":1e309)"), "*"}));

// The array form takes seven elements, or six when osVersion is left off. Fewer elements name the
// length, an extra one reads as trailing characters, and a trailing comma is refused. The event
// inside may be an object or its own array, and a six-element event array gets the Event's length
// message.
INSTANTIATE_TEST_SUITE_P(
    ArrayForm, JournalLines,
    ::testing::Values(
        LineCase{R"(["u",[1,"start","r",null,null,null,null],"2.3.21","2.50.1",7,"main","6.1.0"])", ""},
        LineCase{R"(["u",)" + std::string{event_json} + R"(,"2.3.21","2.50.1",7,"main"])", ""},
        LineCase{R"(["u",)" + std::string{event_json} + R"(,"2.3.21","2.50.1",7])",
                 "invalid length 5, expected struct Entry with 7 elements"},
        LineCase{"[]", "invalid length 0, expected struct Entry with 7 elements"},
        LineCase{R"(["u",)" + std::string{event_json} + R"(,"2.3.21","2.50.1",7,"main","6.1.0","x"])",
                 "trailing characters"},
        LineCase{R"(["u",)" + std::string{event_json} + R"(,"2.3.21","2.50.1",7,"main",])", "*"},
        LineCase{R"(["u",[1,"start","r",null,null,null],"2.3.21","2.50.1",7,"main"])",
                 "invalid length 6, expected struct Event with 7 elements"}));

// processId takes only a plain decimal integer from 0 to 4294967295. Values that merely equal an
// integer are refused: -0, 12.0, 1e3 and a leading zero. A string, null and a boolean are refused
// too.
INSTANTIATE_TEST_SUITE_P(
    ProcessId, JournalLines,
    ::testing::Values(LineCase{replaced(written_line, R"("processId":7)", R"("processId":0)"), ""},
                      LineCase{replaced(written_line, R"("processId":7)", R"("processId":4294967295)"), ""},
                      LineCase{replaced(written_line, R"("processId":7)", R"("processId":4294967296)"),
                               "invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
                      LineCase{replaced(written_line, R"("processId":7)", R"("processId":-1)"), "*"},
                      LineCase{replaced(written_line, R"("processId":7)", R"("processId":-0)"), "*"},
                      LineCase{replaced(written_line, R"("processId":7)", R"("processId":12.0)"), "*"},
                      LineCase{replaced(written_line, R"("processId":7)", R"("processId":1e3)"), "*"},
                      LineCase{replaced(written_line, R"("processId":7)", R"("processId":012)"), "*"},
                      LineCase{replaced(written_line, R"("processId":7)", R"("processId":"12")"), "*"},
                      LineCase{replaced(written_line, R"("processId":7)", R"("processId":null)"), "*"},
                      LineCase{replaced(written_line, R"("processId":7)", R"("processId":true)"), "*"}));

// A string may be empty but may not be another type. A lone high-surrogate escape and a raw tab
// inside a string are refused. Only whitespace may surround the value: a second value, a trailing
// comma or letter, empty or blank text, and a leading UTF-8 byte-order mark are all refused. A
// top-level string or null is refused too.
INSTANTIATE_TEST_SUITE_P(
    TextsAndSurroundings, JournalLines,
    ::testing::Values(LineCase{replaced(written_line, R"("window":"main")", R"("window":"")"), ""},
                      LineCase{replaced(written_line, R"("window":"main")", R"("window":1)"),
                               "invalid type: integer `1`, expected a string"},
                      LineCase{replaced(written_line, R"("window":"main")", R"("window":false)"), "*"},
                      LineCase{replaced(written_line, R"("window":"main")", R"("window":["main"])"),
                               "invalid type: sequence, expected a string"},
                      LineCase{replaced(written_line, R"("window":"main")", R"("window":{})"), "*"},
                      LineCase{replaced(written_line, R"("window":"main")", R"("window":null)"), "*"},
                      LineCase{replaced(written_line, R"("window":"main")", R"("window":"\ud800")"), "*"},
                      LineCase{replaced(written_line, R"("window":"main")", "\"window\":\"ma\tin\""), "*"},
                      LineCase{written_line + " {}", "*"}, LineCase{written_line + ",", "*"},
                      LineCase{written_line + "x", "*"}, LineCase{"", "*"}, LineCase{"   ", "*"},
                      LineCase{"\xEF\xBB\xBF" + written_line, "*"},
                      LineCase{"\"u\"", "invalid type: string \"u\", expected struct Entry"},
                      LineCase{"null", "invalid type: null, expected struct Entry"}));

// A raw NUL byte, which the JSON reader would take for the end of the line.
std::string nul_at_column(std::size_t column) {
    // Columns count from 1: a NUL as the first byte is column 1, and a NUL right after
    // written_line is column size() + 1.
    return "syntax error near \"<U+0000>\" at column " + std::to_string(column);
}

// In the third case the NUL goes in after "ma". If "main" starts at index i (counted from 0), the
// NUL sits at index i + 2, which is column i + 3. In the second case the error names the NUL, not
// the garbage after it.
INSTANTIATE_TEST_SUITE_P(
    RawNulByte, JournalLines,
    ::testing::Values(LineCase{'\0' + written_line, nul_at_column(1)},
                      LineCase{written_line + '\0' + " garbage ]]]", nul_at_column(written_line.size() + 1)},
                      LineCase{replaced(written_line, "main", std::string{"ma\0in", 5}),
                               nul_at_column(written_line.find("main") + 3)},
                      LineCase{written_line + '\0', nul_at_column(written_line.size() + 1)}));

// Every optional is set. The user id holds a quote, a backslash, a newline, a tab, an escape
// control byte, a slash and a non-ASCII letter, so deserialize_entry must exactly undo
// serialize_entry's escaping.
TEST(JournalLine, ReadsBackWhatTheWriterWrote) {
    auto entry = written_entry();
    entry.event.chunks = 3;
    entry.event.code = -1;
    entry.event.process_id = 7;
    entry.event.pill_visible = true;
    entry.user_id = "quote \" backslash \\ line\nfeed tab\t escape\x1b slash / é";
    std::string line;
    serialize_entry(entry, line);
    const auto read = deserialize_entry(line);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, entry);

    // Members in reverse order, and an event whose optionals are left out or null, still give
    // written_entry, because absent and null read alike.
    const auto members_reordered =
        R"({"osVersion":"6.1.0","window":"main","processId":7,"runtimeVersion":"2.50.1","shellVersion":"2.3.21",)"
        R"("event":{"pillVisible":null,"at":1,"recordingId":"r","kind":"start"},"userId":"u"})";
    const auto reordered = deserialize_entry(members_reordered);
    ASSERT_TRUE(reordered) << reordered.error();
    EXPECT_EQ(*reordered, written_entry());
}

TEST(JournalLine, DecodesEscapesInTexts) {
    const auto entry = deserialize_entry(
        replaced(written_line, R"("window":"main")", R"("window":"caf\u00e9 \ud83d\ude00")"));
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->window, "caf\xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(JournalLine, MissingOsVersionReadsAsEmptyText) {
    const auto entry = deserialize_entry(replaced(written_line, R"(,"osVersion":"6.1.0")", ""));
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->os_version, "");
}

TEST(ParseJournalLines, SkipsLinesThatDoNotReadAndAcceptsCarriageReturns) {
    // Three complete lines read, and the two ending in \r\n and \r\r\n keep their carriage returns
    // as trailing whitespace. The blank line, the garbage line and the 40-byte fragment at the end
    // are skipped without stopping the parse.
    const auto text = written_line + "\r\n" + "\n" + "garbage\n" + written_line + "\r\r\n" + written_line +
                      "\n" + written_line.substr(0, 40);
    const auto entries = parse_journal_lines(text);
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0], written_entry());
    EXPECT_TRUE(parse_journal_lines("").empty());
    // A complete final line without a newline still reads.
    EXPECT_EQ(parse_journal_lines(written_line).size(), 1U);
}

} // namespace
} // namespace varnu::recording_diagnostics
