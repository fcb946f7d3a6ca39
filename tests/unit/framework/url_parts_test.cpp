/*
 * Tests parse_url_parts and origin_of_url against tables of input strings. Accepted inputs must
 * yield the expected scheme, optional host, optional port and serialized form. Refused inputs must
 * fail with an exact reason string. Origins must come out as scheme, host and any non-default
 * port, and nothing else. The parse result is used like std::expected, through its truth value,
 * operator-> and error(), and each row streams its input text into failure messages so a broken
 * row names itself.
 */
#include <gtest/gtest.h>
#include <string>

#include "framework/values/url_parts.hpp"

namespace trellis {
namespace {

// Each case pairs an input with everything parse_url_parts should report. A host or port of
// std::nullopt means the parser must leave that field empty. Ports are empty when they are the
// scheme's default (https :443, http :80, ws :0080) or written empty as in "host:/". Both fields
// are empty for schemes such as about, data, blob, file and mailto, where only the scheme is read.
TEST(UrlParts, ReadsWebAddressesAsTheEngineDoes) {
    struct Case {
        std::string text;
        std::string scheme;
        std::optional<std::string> host;
        // std::uint16_t holds 0 to 65535, the same range past which the refusal table expects "a
        // port over 65535".
        std::optional<std::uint16_t> port;
        std::string serialized;
    };
    const Case cases[] = {
        // A "%" without two hex digits after it is kept, wherever it is.
        {"http://127.0.0.2:8081/offer?discount=50%", "http", "127.0.0.2", 8081,
         "http://127.0.0.2:8081/offer?discount=50%"},
        {"http://127.0.0.2:8081/link%zz", "http", "127.0.0.2", 8081, "http://127.0.0.2:8081/link%zz"},
        {"http://localhost:5173/?q=100%", "http", "localhost", 5173, "http://localhost:5173/?q=100%"},
        {"https://example.org/a#50%", "https", "example.org", std::nullopt, "https://example.org/a#50%"},
        {"https://example.org/%E2%82%AC", "https", "example.org", std::nullopt,
         "https://example.org/%E2%82%AC"},
        // Scheme and host in lower case; default ports dropped; user information skipped.
        {"HTTPS://App.Varnu.Example:443/x", "https", "app.varnu.example", std::nullopt,
         "https://app.varnu.example/x"},
        {"http://user:pw@localhost:80", "http", "localhost", std::nullopt, "http://localhost/"},
        {"http://localhost@evil.example/", "http", "evil.example", std::nullopt, "http://evil.example/"},
        {"http://a@b@evil.example/", "http", "evil.example", std::nullopt, "http://evil.example/"},
        {"ws://host:0080/", "ws", "host", std::nullopt, "ws://host/"},
        {"wss://host:8443", "wss", "host", 8443, "wss://host:8443/"},
        {"http://host:/", "http", "host", std::nullopt, "http://host/"},
        {"http://host?q", "http", "host", std::nullopt, "http://host/?q"},
        // Slashes either way round, any number of them; tabs, newlines and outer spaces ignored.
        {"http:\\\\evil.example\\a\\b?c\\d", "http", "evil.example", std::nullopt,
         "http://evil.example/a/b?c\\d"},
        {"https:evil.example", "https", "evil.example", std::nullopt, "https://evil.example/"},
        {"http:///evil.example/", "http", "evil.example", std::nullopt, "http://evil.example/"},
        {" \x01http://loc\talhost\n/ ", "http", "localhost", std::nullopt, "http://localhost/"},
        // Hosts: percent-decoded, lower-cased; IPv4 in every form the standard reads.
        {"http://local%68ost/", "http", "localhost", std::nullopt, "http://localhost/"},
        {"http://LOCAL%48OST/", "http", "localhost", std::nullopt, "http://localhost/"},
        {"http://127.1/", "http", "127.0.0.1", std::nullopt, "http://127.0.0.1/"},
        {"http://0x7f.0.0.1/", "http", "127.0.0.1", std::nullopt, "http://127.0.0.1/"},
        {"http://0177.0.0.01/", "http", "127.0.0.1", std::nullopt, "http://127.0.0.1/"},
        {"http://2130706433/", "http", "127.0.0.1", std::nullopt, "http://127.0.0.1/"},
        {"http://127.0.0.1./", "http", "127.0.0.1", std::nullopt, "http://127.0.0.1/"},
        {"http://0x/", "http", "0.0.0.0", std::nullopt, "http://0.0.0.0/"},
        {"http://1.2.3.4.example/", "http", "1.2.3.4.example", std::nullopt, "http://1.2.3.4.example/"},
        // IPv6: compressed, lower case, in brackets.
        {"http://[::1]:5173/", "http", "[::1]", 5173, "http://[::1]:5173/"},
        {"http://[0:0:0:0:0:0:0:1]/", "http", "[::1]", std::nullopt, "http://[::1]/"},
        {"http://[2001:DB8:0:0:1:0:0:1]/", "http", "[2001:db8::1:0:0:1]", std::nullopt,
         "http://[2001:db8::1:0:0:1]/"},
        {"http://[::ffff:127.0.0.1]/", "http", "[::ffff:7f00:1]", std::nullopt, "http://[::ffff:7f00:1]/"},
        {"http://[1:2:3:4:5:6:7:8]/", "http", "[1:2:3:4:5:6:7:8]", std::nullopt, "http://[1:2:3:4:5:6:7:8]/"},
        // Other schemes: only the scheme is read.
        {"about:blank", "about", std::nullopt, std::nullopt, "about:blank"},
        {"Data:text/html,<b>50%</b>", "data", std::nullopt, std::nullopt, "data:text/html,<b>50%</b>"},
        {"blob:http://evil.example/1", "blob", std::nullopt, std::nullopt, "blob:http://evil.example/1"},
        {"file:///etc/passwd", "file", std::nullopt, std::nullopt, "file:///etc/passwd"},
        {"mailto:a@b%", "mailto", std::nullopt, std::nullopt, "mailto:a@b%"},
    };
    // ASSERT_TRUE ends the test at the first refused input, because the field checks below
    // dereference parts, which would be undefined on an error.
    for (const auto& c : cases) {
        const auto parts = parse_url_parts(c.text);
        ASSERT_TRUE(parts) << c.text << ": " << parts.error();
        EXPECT_EQ(parts->scheme, c.scheme) << c.text;
        EXPECT_EQ(parts->host, c.host) << c.text;
        EXPECT_EQ(parts->port, c.port) << c.text;
        EXPECT_EQ(parts->serialized, c.serialized) << c.text;
    }
}

// Each case pairs a refused input with the exact reason the parser must return, so any change to a
// reason's wording must be made here too.
TEST(UrlParts, RefusesWhatTheStandardRefuses) {
    // Hosts are percent-decoded before their characters are checked, so %25, %20 and %00 count as
    // the characters they encode. "09" is refused as not a number because a leading 0 makes the
    // part octal. "1http" fails because a scheme must begin with a letter.
    const std::pair<std::string, std::string> cases[] = {
        {"", "no scheme"},
        {"/relative", "no scheme"},
        {"1http://host/", "no scheme"},
        {"http://", "empty host"},
        {"https://@/", "empty host"},
        {"http://user@:80/", "empty host"},
        {"http://?q", "empty host"},
        {"http://host:65536/", "a port over 65535"},
        {"http://host:99999999999999999999/", "a port over 65535"},
        {"http://host:8o/", "a port that is not a number"},
        {"http://host:-1/", "a port that is not a number"},
        {"http://ex%zzample/", "a host with a forbidden character"},
        {"http://ex%25ample/", "a host with a forbidden character"},
        {"http://a<b/", "a host with a forbidden character"},
        {"http://a%20b/", "a host with a forbidden character"},
        {"http://a%00b/", "a host with a forbidden character"},
        {"http://caf\xc3\xa9.example/", "a host that is not ASCII"},
        {"http://caf%C3%A9.example/", "a host that is not ASCII"},
        {"http://1.2.3.4.5/", "an IPv4 address has more than four parts"},
        {"http://1.2.3.09/", "an IPv4 address has a part that is not a number"},
        {"http://256.0.0.1/", "an IPv4 address is out of range"},
        {"http://1.2.3.256/", "an IPv4 address is out of range"},
        {"http://4294967296/", "an IPv4 address is out of range"},
        {"http://[::1/", "an IPv6 address without its closing \"]\""},
        {"http://[::1]x/", "characters after an IPv6 address"},
        {"http://[1:2:3:4:5:6:7:8:9]/", "an invalid IPv6 address"},
        {"http://[1::2::3]/", "an invalid IPv6 address"},
        {"http://[:1]/", "an invalid IPv6 address"},
        {"http://[1:]/", "an invalid IPv6 address"},
        {"http://[::1.2.3]/", "an invalid IPv6 address"},
        {"http://[::01.2.3.4]/", "an invalid IPv6 address"},
        {"http://[g::]/", "an invalid IPv6 address"},
    };
    for (const auto& [text, reason] : cases) {
        const auto parts = parse_url_parts(text);
        // ASSERT_FALSE stops before error() would be read on a success. The streamed
        // parts->serialized is evaluated only when the assertion fails, which is exactly when
        // parts holds a value.
        ASSERT_FALSE(parts) << text << " read as " << parts->serialized;
        EXPECT_EQ(parts.error(), reason) << text;
    }
}

// The top-level page's origin, compared byte for byte with the origin the engine sets on a call.
TEST(UrlParts, OriginsAreWrittenAsTheEngineWritesThem) {
    // Origins keep scheme, lower-cased host and port only: path and query are dropped, :443 on
    // https and :80 on http vanish, and :5173 and :8080 stay.
    EXPECT_EQ(origin_of_url("https://app.varnu.example"), "https://app.varnu.example");
    EXPECT_EQ(origin_of_url("https://App.Varnu.Example:443/x?y"), "https://app.varnu.example");
    EXPECT_EQ(origin_of_url("HTTP://localhost:5173/"), "http://localhost:5173");
    EXPECT_EQ(origin_of_url("http://127.0.0.1:80/"), "http://127.0.0.1");
    EXPECT_EQ(origin_of_url("http://[::1]:8080/"), "http://[::1]:8080");
    EXPECT_EQ(origin_of_url("data:text/html,x"), std::nullopt);
    EXPECT_EQ(origin_of_url("file://host/x"), std::nullopt);
    EXPECT_EQ(origin_of_url("https://"), std::nullopt);
}

} // namespace
} // namespace trellis
