/*
 * Checks that the two Event readers agree: deserialize_event_from_value, which reads an
 * nlohmann::json value that is already parsed, and deserialize_event, which reads raw text.
 * read_both feeds the same JSON to both readers. error_of turns each result into comparable text,
 * so an expected success and an expected error message fit in one column. The parameterized suites
 * list rejected inputs with the exact message each reader must give, which is usually the same for
 * both. The plain tests cover accepted object and array forms, absent optionals, signed integers
 * built in code, and the framing that event_argument adds to errors.
 */
#include <gtest/gtest.h>
#include <string>
#include <string_view>

#include "recording_diagnostics/event_text_reader.hpp"
#include "recording_diagnostics/event_value_reader.hpp"

namespace varnu::recording_diagnostics {
namespace {

// Every unknown-field message ends with this text: the seven keys an Event object accepts.
constexpr std::string_view all_keys =
    "one of `at`, `kind`, `recordingId`, `chunks`, `code`, `processId`, `pillVisible`";

// Reads `json` on both roads: parsed first (the argument road), and straight from the text (the line road).
struct Read {
    std::expected<Event, std::string> from_value;
    std::expected<Event, std::string> from_text;
};

Read read_both(std::string_view json) {
    // nlohmann::json::parse throws on text that is not JSON, so every input given to read_both
    // must be well-formed JSON, even when the event itself is refused.
    return {deserialize_event_from_value(nlohmann::json::parse(json)), deserialize_event(json)};
}

// A success becomes "<accepted>". A case can then expect one reader to accept while the other
// refuses, and any unexpected success shows up as a mismatch of text.
std::string error_of(const std::expected<Event, std::string>& read) {
    return read ? std::string{"<accepted>"} : read.error();
}

// One refused input with the message each reader must give. The two messages differ only where the
// readers visit members in a different order or see different input.
struct RejectedEvent {
    std::string_view json;
    std::string value_error; // the argument road
    std::string text_error;  // the line road
};

class RejectedEvents : public ::testing::TestWithParam<RejectedEvent> {};

TEST_P(RejectedEvents, NameWhatWasFoundAndWhatWasExpected) {
    const auto& [json, value_error, text_error] = GetParam();
    const auto read = read_both(json);
    EXPECT_EQ(error_of(read.from_value), value_error) << json;
    EXPECT_EQ(error_of(read.from_text), text_error) << json;
}

// Builds a case in which both readers must give the same message.
RejectedEvent both(std::string_view json, std::string error) {
    return {json, error, error};
}

// Scalars are refused with their type and value. Arrays must hold exactly seven elements, and they
// are checked element by element, so a bad element in a short array is named before the length is.
// With eight elements, the value reader counts them all, while the text reader stops at the extra
// element as trailing characters.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RejectedEvents,
    ::testing::Values(
        both("null", "invalid type: null, expected struct Event"),
        both("5", "invalid type: integer `5`, expected struct Event"),
        both("\"start\"", "invalid type: string \"start\", expected struct Event"),
        both("true", "invalid type: boolean `true`, expected struct Event"),
        both("[]", "invalid length 0, expected struct Event with 7 elements"),
        both("[1,\"start\",\"r\",null,null,null]", "invalid length 6, expected struct Event with 7 elements"),
        // A bad element before the end of a short array is named, not the length.
        both("[\"1\"]", "invalid type: string \"1\", expected an unsigned 64-bit integer"),
        RejectedEvent{"[1,\"start\",\"r\",null,null,null,null,8]",
                      "invalid length 8, expected fewer elements in array", "trailing characters"}));

// Keys are matched exactly, so `recordingID` is unknown, and the first missing required key is
// named. In the ordering cases the value reader meets `At` before `at`, because 'A' sorts before
// 'a' by byte, and it meets `at` before `zzz`. The text reader meets the keys as written. A
// repeated `code` is refused only by the text reader, since the parsed object holds a single
// `code` key.
INSTANTIATE_TEST_SUITE_P(
    Keys, RejectedEvents,
    ::testing::Values(both(R"({"at":1,"kind":"k","recordingId":"r","extra":1})",
                           "unknown field `extra`, expected " + std::string{all_keys}),
                      both(R"({"at":1,"kind":"k","recordingID":"r"})",
                           "unknown field `recordingID`, expected " + std::string{all_keys}),
                      both(R"({"recordingId":"r"})", "missing field `at`"),
                      both(R"({"at":1,"kind":"k"})", "missing field `recordingId`"),
                      both("{}", "missing field `at`"),
                      // The argument road visits keys in byte order, the line road in the order of the text.
                      RejectedEvent{R"({"zzz":1,"at":-1,"kind":"k","recordingId":"r"})",
                                    "invalid value: integer `-1`, expected an unsigned 64-bit integer",
                                    "unknown field `zzz`, expected " + std::string{all_keys}},
                      RejectedEvent{R"({"at":-1,"At":1,"kind":"k","recordingId":"r"})",
                                    "unknown field `At`, expected " + std::string{all_keys},
                                    "invalid value: integer `-1`, expected an unsigned 64-bit integer"},
                      RejectedEvent{R"({"at":1,"kind":"k","recordingId":"r","code":null,"code":null})",
                                    "<accepted>", "duplicate field `code`"}));

// `at` and `chunks` take only whole non-negative numbers, so 5.0 and 1e3 are refused as floating
// point (1e3 prints as 1000.0). A magnitude of 2^64 is one above the unsigned 64-bit maximum, so
// it is held as a double. `code` is tested one past each signed 32-bit limit, and `processId` one
// past the unsigned 32-bit range. `pillVisible` takes only true or false.
INSTANTIATE_TEST_SUITE_P(
    Values, RejectedEvents,
    ::testing::Values(
        both(R"({"at":null,"kind":"k","recordingId":"r"})",
             "invalid type: null, expected an unsigned 64-bit integer"),
        both(R"({"at":"5","kind":"k","recordingId":"r"})",
             "invalid type: string \"5\", expected an unsigned 64-bit integer"),
        both(R"({"at":1.5,"kind":"k","recordingId":"r"})",
             "invalid type: floating point `1.5`, expected an unsigned 64-bit integer"),
        both(R"({"at":5.0,"kind":"k","recordingId":"r"})",
             "invalid type: floating point `5.0`, expected an unsigned 64-bit integer"),
        both(R"({"at":1e3,"kind":"k","recordingId":"r"})",
             "invalid type: floating point `1000.0`, expected an unsigned 64-bit integer"),
        // A number's shortest digits, padded with zeros where the whole number is long: not its exact value.
        both(R"({"at":18446744073709551616,"kind":"k","recordingId":"r"})",
             "invalid type: floating point `18446744073709552000.0`, expected an unsigned 64-bit integer"),
        both(R"({"at":-18446744073709551616,"kind":"k","recordingId":"r"})",
             "invalid type: floating point `-18446744073709552000.0`, expected an unsigned 64-bit integer"),
        both(R"({"at":-0.0,"kind":"k","recordingId":"r"})",
             "invalid type: floating point `-0.0`, expected an unsigned 64-bit integer"),
        both(R"({"at":1e300,"kind":"k","recordingId":"r"})",
             "invalid type: floating point `1e+300`, expected an unsigned 64-bit integer"),
        both(R"({"at":{},"kind":"k","recordingId":"r"})",
             "invalid type: map, expected an unsigned 64-bit integer"),
        both(R"({"at":1,"kind":3,"recordingId":"r"})", "invalid type: integer `3`, expected a string"),
        both(R"({"at":1,"kind":"k","recordingId":[]})", "invalid type: sequence, expected a string"),
        both(R"({"at":1,"kind":null,"recordingId":"r"})", "invalid type: null, expected a string"),
        both(R"({"at":1,"kind":"k","recordingId":"r","chunks":-1})",
             "invalid value: integer `-1`, expected an unsigned 64-bit integer"),
        both(R"({"at":1,"kind":"k","recordingId":"r","chunks":2.5})",
             "invalid type: floating point `2.5`, expected an unsigned 64-bit integer"),
        both(R"({"at":1,"kind":"k","recordingId":"r","code":2147483648})",
             "invalid value: integer `2147483648`, expected a signed 32-bit integer"),
        both(R"({"at":1,"kind":"k","recordingId":"r","code":-2147483649})",
             "invalid value: integer `-2147483649`, expected a signed 32-bit integer"),
        both(R"({"at":1,"kind":"k","recordingId":"r","processId":4294967296})",
             "invalid value: integer `4294967296`, expected an unsigned 32-bit integer"),
        both(R"({"at":1,"kind":"k","recordingId":"r","processId":-1})",
             "invalid value: integer `-1`, expected an unsigned 32-bit integer"),
        both(R"({"at":1,"kind":"k","recordingId":"r","pillVisible":1})",
             "invalid type: integer `1`, expected a boolean"),
        both(R"({"at":1,"kind":"k","recordingId":"r","pillVisible":"true"})",
             "invalid type: string \"true\", expected a boolean")));

// Each field holds a limit value: the unsigned maximum for at and processId, the signed 32-bit
// minimum for code, and zero for chunks. A narrowing or sign slip in either reader would change
// one of them. Keys in reverse order and the seven-element array must give the same Event.
TEST(EventReaders, ReadTheSevenKeysInAnyOrderAndTheArrayFormAlike) {
    const Event expected{.at = 18446744073709551615ULL,
                         .kind = "chunk_saved",
                         .recording_id = "r",
                         .chunks = 0,
                         .code = -2147483648,
                         .process_id = 4294967295U,
                         .pill_visible = false};
    for (const std::string_view json : {
             R"({"at":18446744073709551615,"kind":"chunk_saved","recordingId":"r","chunks":0,)"
             R"("code":-2147483648,"processId":4294967295,"pillVisible":false})",
             R"({"pillVisible":false,"processId":4294967295,"code":-2147483648,"chunks":0,)"
             R"("recordingId":"r","kind":"chunk_saved","at":18446744073709551615})",
             R"([18446744073709551615,"chunk_saved","r",0,-2147483648,4294967295,false])",
         }) {
        const auto read = read_both(json);
        ASSERT_TRUE(read.from_value) << read.from_value.error();
        ASSERT_TRUE(read.from_text) << read.from_text.error();
        EXPECT_EQ(*read.from_value, expected);
        EXPECT_EQ(*read.from_text, expected);
    }
}

// A default Event is expected: zero, empty strings and no optional values. An omitted optional
// key, an explicit null and a null array element must all read as absent.
TEST(EventReaders, ReadNullAndMissingOptionalFieldsAsAbsent) {
    Event expected;
    for (
        const std::string_view json : {
            R"({"at":0,"kind":"","recordingId":""})",
            R"({"at":0,"kind":"","recordingId":"","chunks":null,"code":null,"processId":null,"pillVisible":null})",
            R"([0,"","",null,null,null,null])",
        }) {
        const auto read = read_both(json);
        ASSERT_TRUE(read.from_value) << read.from_value.error();
        ASSERT_TRUE(read.from_text) << read.from_text.error();
        EXPECT_EQ(*read.from_value, expected);
        EXPECT_EQ(*read.from_text, expected);
    }
}

TEST(EventReaders, TreatBuiltNonNegativeSignedIntegersAsIntegers) {
    // Values built in code hold signed integers; they read like the parsed unsigned ones.
    const nlohmann::json value{{"at", 5}, {"kind", "start"}, {"recordingId", "r"}, {"chunks", 3}};
    // The object has no code, processId or pillVisible keys, so only the signed reading of at and
    // chunks is under test.
    const auto event = deserialize_event_from_value(value);
    ASSERT_TRUE(event) << event.error();
    EXPECT_EQ(event->at, 5U);
    EXPECT_EQ(event->chunks, 3U);
}

// event_argument takes the `event` key from a command's arguments and puts the command and key
// name before every refusal. An empty object and an array both count as a missing key, and a bytes
// payload is refused for carrying no value. A null event gets the Event reader's own message.
// Other keys beside `event`, such as `userId`, are ignored.
TEST(EventArgument, FramesEveryReasonInTheArgumentErrorText) {
    const auto prefix = std::string{"invalid args `event` for command `recording_diagnostics_append`: "};
    const auto read = [](trellis::InvokeArgs args) {
        return error_of(event_argument("recording_diagnostics_append", args));
    };
    EXPECT_EQ(read(nlohmann::json::object()),
              prefix + "command recording_diagnostics_append missing required key event");
    EXPECT_EQ(read(nlohmann::json::array()),
              prefix + "command recording_diagnostics_append missing required key event");
    EXPECT_EQ(read(trellis::Bytes{1, 2}),
              prefix +
                  "command recording_diagnostics_append expected a value for key event but the IPC call used "
                  "a bytes payload");
    EXPECT_EQ(read(nlohmann::json{{"event", nullptr}}), prefix + "invalid type: null, expected struct Event");

    const auto event = event_argument(
        "recording_diagnostics_append",
        nlohmann::json::parse(R"({"userId":"u","event":{"at":1,"kind":"start","recordingId":"r"}})"));
    ASSERT_TRUE(event) << event.error();
    EXPECT_EQ(event->kind, "start");
}

} // namespace
} // namespace varnu::recording_diagnostics
