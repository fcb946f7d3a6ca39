/*
 * Tests the bridge's message codec: percent-decoding the command name from a header, turning a
 * request body into JSON or raw bytes by content type, and encoding answers as {"ok":...} or
 * {"err":...}. Bodies are decoded two ways, from a byte copy with decode_arguments and from a
 * moved string with decode_owned_arguments, and the tests require both to agree on values and on
 * error texts, including the depth limit, raw NUL bytes and the size limit.
 */
#include <gtest/gtest.h>
#include <string>

#include "framework/bridge/bridge_protocol.hpp"
#include "framework/values/json_fast_reader.hpp"
#include "framework/values/json_text.hpp"

namespace trellis::bridge {
namespace {

Bytes bytes_of(std::string_view text) {
    return Bytes{text.begin(), text.end()};
}

// Depth 3 gives "[[[]]]", one array inside another per level.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(BridgeCommandName, DecodesTheNameByteForByte) {
    EXPECT_EQ(command_from_header("meeting_window_capture_supported"), "meeting_window_capture_supported");
    // Each %XX escape becomes one byte: %3A is ':' and %7C is '|'.
    EXPECT_EQ(command_from_header("plugin%3Aevent%7Clisten"), "plugin:event|listen");
    EXPECT_EQ(command_from_header("a%20b%2Fc"), "a b/c");
    // Escaped bytes above 0x7F pass through as the same raw bytes.
    EXPECT_EQ(command_from_header("%E2%82%AC"), "\xE2\x82\xAC");
    // Names that a path would lose to normalisation stay names.
    EXPECT_EQ(command_from_header(""), "");
    EXPECT_EQ(command_from_header("."), ".");
    EXPECT_EQ(command_from_header(".."), "..");
    // Hex digits are accepted in either case, and the decoded ".." is kept as a name.
    EXPECT_EQ(command_from_header("%2E%2e"), "..");
}

TEST(BridgeCommandName, RefusesBadEscapes) {
    // A lone %, a single hex digit, and non-hex digits all fail.
    for (const auto* value : {"%", "%4", "%zz", "abc%G1"}) {
        const auto command = command_from_header(value);
        ASSERT_FALSE(command.has_value()) << value;
        EXPECT_TRUE(command.error().starts_with("malformed bridge message")) << command.error();
    }
}

TEST(BridgeArguments, JsonKeepsNumberKindsAndSixtyFourBitIntegers) {
    // Values at the edges of uint64 and int64 must survive, and 5 and 5.0 must stay integer and
    // float.
    const auto args = decode_arguments("application/json; charset=UTF-8",
                                       bytes_of(R"({"big":18446744073709551615,"neg":-9223372036854775808,)"
                                                R"("int":5,"float":5.0})"));
    ASSERT_TRUE(args.has_value()) << args.error();
    // std::get throws if the arguments were decoded as bytes instead of JSON.
    const auto& json = std::get<nlohmann::json>(*args);
    EXPECT_EQ(json["big"].get<std::uint64_t>(), 18446744073709551615ULL);
    EXPECT_EQ(json["neg"].get<std::int64_t>(), INT64_MIN);
    EXPECT_TRUE(json["int"].is_number_integer());
    EXPECT_TRUE(json["float"].is_number_float());
}

TEST(BridgeArguments, EmptyJsonBodyMeansNoArguments) {
    // An empty body decodes to an empty object, not an error.
    const auto args = decode_arguments("application/json", {});
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(std::get<nlohmann::json>(*args), nlohmann::json::object());
}

TEST(BridgeArguments, BytesTravelUnchanged) {
    const Bytes payload{0, 1, 2, 255, '{'};
    const auto args = decode_arguments("application/octet-stream", payload);
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(std::get<Bytes>(*args), payload);
}

// A body handed over whole (as the reader hands it, with room past its end) decodes as the same bytes do.
TEST(BridgeArguments, AGivenUpBodyDecodesAsItsBytesDo) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"application/json", R"("a string argument")"},
        {"Application/JSON; charset=utf-8", " \"spaced\"\n"},
        {"application/json", R"("with \"escapes\"")"},
        {"application/json", R"({"a":"b"})"},
        {"application/json", "\"\xFF\""},
        {"application/json", R"("a" "b")"},
        {"application/octet-stream", R"("quoted bytes")"},
        {"text/plain", R"("text")"},
        {"application/json", ""},
    };
    for (const auto& [type, text] : cases) {
        std::string body;
        // Reserves json_read_ahead_bytes of room past the text, the spare capacity the owned path
        // is given for reading in place.
        body.reserve(text.size() + trellis::json_read_ahead_bytes);
        body.append(text);
        const auto given_up = decode_owned_arguments(type, std::move(body));
        const auto from_bytes = decode_arguments(type, bytes_of(text));
        // Both roads must agree on success or failure, and then on the value or the error text.
        ASSERT_EQ(given_up.has_value(), from_bytes.has_value()) << text;
        if (given_up) {
            EXPECT_EQ(*given_up, *from_bytes) << text;
        } else {
            EXPECT_EQ(given_up.error(), from_bytes.error()) << text;
        }
    }
}

TEST(BridgeArguments, NestingUpToTheLimitIsAcceptedBeyondItRefused) {
    EXPECT_TRUE(
        decode_arguments("application/json", bytes_of(nested_arrays(trellis::max_json_depth))).has_value());
    const auto too_deep =
        decode_arguments("application/json", bytes_of(nested_arrays(trellis::max_json_depth + 1)));
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error(), "malformed bridge message: JSON nested deeper than 128 levels");
    // Deep enough to exhaust a recursive builder's stack.
    EXPECT_FALSE(decode_arguments("application/json", bytes_of(nested_arrays(1'000'000))).has_value());
}

TEST(BridgeArguments, RefusesWhatIsNotOneJsonValueOrBytes) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view content_type;
        std::string_view body;
    };
    for (const auto& [content_type, body] :
         {Case{"application/json", "{"}, Case{"application/json", "{} {}"},
          Case{"application/json", "\"\xFF\""}, Case{"text/plain", "{}"}, Case{"", "{}"},
          // A raw NUL byte, which a reader might take for the end of the text.
          Case{"application/json", "\0{}"sv},
          Case{"application/json", "{\"path\":\"/a/./b\"}\0 garbage ]]]"sv},
          Case{"application/json", "\"a\0b\""sv}, Case{"application/json", "[1,2]\0"sv},
          Case{"application/json", " \"a string\"\0 "sv}}) {
        // Both roads: the body's bytes, and a body given up with room to be read in place.
        std::string given_up;
        // The owned copy gets the same read-ahead room as a reader would give it.
        given_up.reserve(body.size() + trellis::json_read_ahead_bytes);
        given_up.append(body);
        for (const auto& args : {decode_arguments(content_type, bytes_of(body)),
                                 decode_owned_arguments(content_type, std::move(given_up))}) {
            ASSERT_FALSE(args.has_value()) << body;
            EXPECT_TRUE(args.error().starts_with("malformed bridge message: ")) << args.error();
        }
    }
    // The NUL follows the 17 characters of {"path":"/a/./b"}, hence column 18 in the error.
    const auto cut_short =
        decode_arguments("application/json", bytes_of("{\"path\":\"/a/./b\"}\0 garbage ]]]"sv));
    ASSERT_FALSE(cut_short.has_value());
    EXPECT_EQ(cut_short.error(), "malformed bridge message: parse error at line 1, column 18: raw NUL byte");
}

TEST(BridgeArguments, RefusesPayloadsOfSixtyFourMebibytesOrMore) {
    // A body of exactly max_body_bytes is refused and one byte less accepted, so the limit is
    // exclusive.
    const auto args = decode_arguments("application/octet-stream", Bytes(max_body_bytes, 0));
    ASSERT_FALSE(args.has_value());
    EXPECT_EQ(args.error(), "payload too large: the limit is 64 MiB");
    EXPECT_TRUE(decode_arguments("application/octet-stream", Bytes(max_body_bytes - 1, 0)).has_value());
}

TEST(BridgeAnswer, EncodesValuesAndErrorTexts) {
    EXPECT_EQ(encode_success(nullptr).joined(), R"({"ok":null})");
    EXPECT_EQ(encode_success({{"a", 18446744073709551615ULL}}).joined(),
              R"({"ok":{"a":18446744073709551615}})");
    // Text given as JSON is embedded as is, keeping key order b before a.
    EXPECT_EQ(encode_success_text(R"({"b":1,"a":2})").joined(), R"({"ok":{"b":1,"a":2}})");
    EXPECT_EQ(encode_failure("Command x not found").joined(), R"({"err":"Command x not found"})");
    // The invalid byte 0xFF becomes U+FFFD, encoded as EF BF BD, and the quote is escaped.
    EXPECT_EQ(encode_failure("quote \" and \xFF").joined(), "{\"err\":\"quote \\\" and \xEF\xBF\xBD\"}");
}

} // namespace
} // namespace trellis::bridge
