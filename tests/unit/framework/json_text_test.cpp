/*
 * Checks two JSON readers against nlohmann's strict parser on a shared list of texts. The fast
 * reader may leave any text alone, but whatever it takes it must read with the same node kinds and
 * values. parse_json_text must accept exactly what the strict parser accepts. The file also checks
 * the in-place plain-string shortcut, that common texts are taken by the fast reader itself,
 * reading with spare bytes past the text, and the nesting limit.
 */
#include <gtest/gtest.h>
#include <string>

#include "framework/values/json_fast_reader.hpp"
#include "framework/values/json_text.hpp"

namespace trellis {
namespace {

// The value with each node's kind spelt out, so that 5u, 5 and 5.0 tell apart.
std::string typed(const nlohmann::json& value) {
    // type_name gives "number" for every kind of number, so the plus marks an unsigned one, and
    // dump tells 5 from 5.0. Object members come in nlohmann's sorted key order.
    std::string text = std::string{value.type_name()} + (value.is_number_unsigned() ? "+" : "") + ":";
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            text += key + "=" + typed(member) + ",";
        }
        return text;
    }
    if (value.is_array()) {
        for (const auto& item : value) {
            text += typed(item) + ",";
        }
        return text;
    }
    return text + value.dump();
}

std::optional<nlohmann::json> strict(std::string_view text) {
    // With no callback and exceptions turned off, a parse error gives back a discarded value
    // instead of throwing.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

// Texts both readers must agree on: values, and which texts are refused.
const std::string texts[] = {
    "0",
    "-0",
    "-0.0",
    "5",
    "5.0",
    "-5",
    "1e2",
    "1E+2",
    "-1.5e-3",
    "0.1",
    "1e-400",
    "-0.0e-999",
    "1e400",
    "18446744073709551615",
    "18446744073709551616",
    "-9223372036854775808",
    "-9223372036854775809",
    "9223372036854775807",
    "9223372036854775808",
    "123456789012345678901234567890",
    "01",
    "1.",
    ".5",
    "+1",
    "\"\"",
    "\"h\\u00e9llo \\\" \\\\ \\/ \\b\\f\\n\\r\\t\"",
    "\"\\u0000\"",
    "\"\\ud83d\\ude00\"",
    "\"\\ud800\"",
    "\"\\udc00\"",
    "\"\\ud800\\u0041\"",
    "\"\xC3\xA9\"",
    "\"\xFF\"",
    "\"\xC3\"",
    "\"\xED\xA0\x80\"",
    "\"\x01\"",
    "\"\\x\"",
    "true",
    "false",
    "null",
    "nul",
    "[]",
    "{}",
    "[1,]",
    "{,}",
    "[1,2.5,null,true,\"x\",{\"a\":[]}]",
    R"({"b":1,"a":2})",
    R"({"a":1,"a":2.5})",
    R"({"a":1,})",
    "\xEF\xBB\xBF{}",
    " \t\r\n[ 1 , 2 ] \n",
    "[1] x",
    "[1][2]",
    "",
    " ",
    "[",
    "{\"a\"}",
    "{1:2}",
    "[\"a\"\"b\"]",
    "NaN",
    "Infinity",
    "[1e309]",
    "[-1e-320]",
    // Strings the plain-string shortcut looks at: it takes only a whole text that is one string without
    // escapes, control characters or invalid UTF-8.
    "\"plain\"",
    " \r\n\t\"plain\" \n",
    "\"\x7F\xF4\x8F\xBF\xBF\"",
    "\"\xC0\xAF\"",
    "\"\xF4\x90\x80\x80\"",
    "\"\t\"",
    "\"a\"\"b\"",
    "\"a\" \"b\"",
    "\"a\",",
    "\"a",
    "a\"",
    "\"",
    " \" ",
    "\xEF\xBB\xBF\"a\"",
    "\"a\"\v",
    std::string(1, '"') + std::string(600, 'x') + '"',
    std::string(1, '"') + std::string(300, 'x') + "\\n" + std::string(300, 'x') + '"',
    std::string(1, '"') + std::string(511, 'x') + '"' + std::string(72, 'x') + '"',
    std::string(1, '"') + std::string(256, 'x') + '\x1F' + std::string(255, 'x') + '"',
    std::string(1, '"') + std::string(590, 'x') + "\xC3\"",
};

// Whatever the fast reader takes, it reads as the strict reader does; what it leaves, the strict reader
// decides.
TEST(JsonFastReader, AgreesWithTheStrictReader) {
    for (const auto& text : texts) {
        // The second argument is the number of readable bytes past the text, and zero offers none.
        // An empty result means the fast reader left the text alone.
        const auto fast = read_json_fast(text, 0, max_json_depth);
        const auto reference = strict(text);
        if (fast) {
            ASSERT_TRUE(reference.has_value()) << "only the fast reader takes: " << text;
            EXPECT_EQ(typed(*fast), typed(*reference)) << text;
        }
        // parse_json_text must refuse exactly the texts the strict parser refuses, and must read
        // every other text the same way the strict parser does.
        const auto parsed = parse_json_text(text);
        ASSERT_EQ(parsed.has_value(), reference.has_value()) << text;
        if (parsed) {
            EXPECT_EQ(typed(*parsed), typed(*reference)) << text;
        }
    }
}

TEST(JsonFastReader, UnquotesAPlainStringWhereItLiesAndLeavesEveryOtherTextAlone) {
    for (const auto& text : texts) {
        std::string buffer = text;
        const auto reference = strict(text);
        // The buffer is rewritten only when the shortcut succeeds. When it refuses, the buffer
        // must still be the text it was given, byte for byte.
        if (unquote_plain_json_string(buffer)) {
            ASSERT_TRUE(reference.has_value()) << "only the shortcut takes: " << text;
            // The unquoted content, wrapped as a JSON string, must equal what the strict parser
            // reads from the quoted text.
            EXPECT_EQ(typed(nlohmann::json(buffer)), typed(*reference)) << text;
        } else {
            EXPECT_EQ(buffer, text);
        }
    }
    // The shortcut does take what it is for, past its block size too.
    for (const auto& content : {std::string{"a string argument"}, std::string(600, 'x') + "\xC3\xA9"}) {
        // The whitespace around the quotes is removed too, so the buffer ends up holding only the
        // content.
        std::string argument = " \"" + content + "\"\n";
        EXPECT_TRUE(unquote_plain_json_string(argument));
        EXPECT_EQ(argument, content);
    }
}

TEST(JsonFastReader, TakesTheCommonTextsItself) {
    for (const auto* text : {R"({"text":"héllo","list":[1,-2,2.5,null,true],"big":18446744073709551615})",
                             "\"a long string\"", "[]"}) {
        // These texts must not be left for another reader: the fast reader itself has to return a
        // value for each.
        EXPECT_TRUE(read_json_fast(text, 0, max_json_depth).has_value()) << text;
    }
}

TEST(JsonFastReader, ReadsInPlaceWhenTheBufferHasRoomPastTheText) {
    std::string buffer = R"({"a":[1,2,3]})";
    const auto size = buffer.size();
    buffer.append(json_read_ahead_bytes, 'x'); // room the reader may look at but must not take
    const auto value =
        read_json_fast(std::string_view{buffer.data(), size}, json_read_ahead_bytes, max_json_depth);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, (nlohmann::json{{"a", {1, 2, 3}}}));
}

TEST(JsonText, RefusesNestingBeyondTheLimitWhicheverReaderRuns) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Exactly max_json_depth levels are accepted and one level more is refused. The error message
    // gives that limit as 128.
    EXPECT_TRUE(parse_json_text(nested(max_json_depth)).has_value());
    const auto too_deep = parse_json_text(nested(max_json_depth + 1));
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error(), "JSON nested deeper than 128 levels");
}

} // namespace
} // namespace trellis
