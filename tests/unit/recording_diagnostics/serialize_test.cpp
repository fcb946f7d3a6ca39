/*
 * Tests pin the exact bytes the serializer writes for an entry, its event and a list of entries:
 * member order, null for absent values, plain integers and booleans, minimal escaping and compact
 * arrays. Each test starts from sample_entry and changes only what it checks.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "recording_diagnostics/serialize.hpp"

namespace varnu::recording_diagnostics {
namespace {

// Every required field is set and the event's optional fields are left empty, so the first test
// sees them written as null.
Entry sample_entry() {
    Entry entry;
    entry.user_id = "u";
    entry.event.at = 0;
    entry.event.kind = "start";
    entry.event.recording_id = "r";
    entry.shell_version = "2.3.21";
    entry.runtime_version = "2.50.1";
    entry.process_id = 7;
    entry.window = "main";
    entry.os_version = "6.1.0";
    return entry;
}

TEST(Serialize, WritesEveryMemberInFieldOrderWithAbsentValuesAsNull) {
    std::string out;
    serialize_entry(sample_entry(), out);
    EXPECT_EQ(out,
              R"({"userId":"u","event":{"at":0,"kind":"start","recordingId":"r","chunks":null,"code":null,)"
              R"("processId":null,"pillVisible":null},"shellVersion":"2.3.21","runtimeVersion":"2.50.1",)"
              R"("processId":7,"window":"main","osVersion":"6.1.0"})");
}

TEST(Serialize, WritesIntegersAndBooleansPlainly) {
    auto entry = sample_entry();
    // The largest 64-bit and 32-bit unsigned values must come out with every digit.
    entry.event.at = 18446744073709551615ULL;
    entry.event.chunks = 0;
    entry.event.code = -1;
    entry.event.process_id = 4294967295U;
    entry.event.pill_visible = false;
    std::string out;
    serialize_event(entry.event, out);
    EXPECT_EQ(out, R"({"at":18446744073709551615,"kind":"start","recordingId":"r","chunks":0,"code":-1,)"
                   R"("processId":4294967295,"pillVisible":false})");
}

TEST(Serialize, EscapesOnlyQuotesBackslashesAndControlBytes) {
    auto entry = sample_entry();
    entry.event.kind = "a\"b\\c\nd\te\x1b f\b\f\r\x7f/é";
    std::string out;
    serialize_event(entry.event, out);
    EXPECT_NE(out.find(R"("kind":"a\"b\\c\nd\te\u001b f\b\f\r)"
                       "\x7f"
                       R"(/é")"),
              std::string::npos)
        << out;
    // With the newline escaped, one entry can never span two lines of a journal.
    EXPECT_EQ(out.find('\n'), std::string::npos);
}

TEST(Serialize, WritesListsAsCompactArrays) {
    // An empty list is "[]", with no whitespace.
    EXPECT_EQ(serialize_entries({}), "[]");
    const auto two = serialize_entries({sample_entry(), sample_entry()});
    EXPECT_EQ(two.front(), '[');
    // Entries are joined by a bare comma, with no space or newline.
    EXPECT_NE(two.find("},{\"userId\""), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(two).size(), 2U);
}

} // namespace
} // namespace varnu::recording_diagnostics
