/*
 * Checks check_openable_url, which decides which links the shell extension hands to the desktop,
 * and the extension itself, through a recording backend that keeps each URL it is asked to open
 * and can be told to fail. Only http and https links with a host and mailto links are expected to
 * pass, and refusals are compared as exact strings that quote the URL. The fixture initializes the
 * extension against a fake runtime before each test, which is also expected to put a UrlOpener in
 * the app state for the shell's own code.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/facilities/shell_extension.hpp"
#include "support/recording_url_opener_backend.hpp"
#include "unit/framework/facility_fakes.hpp"

namespace {

using trellis::testing::call_command;
using trellis::testing::FakeRuntime;
using trellis::testing::RecordingUrlOpenerBackend;

// Scheme names are matched regardless of case, and a mailto link needs no host.
TEST(CheckOpenableUrl, AcceptsOnlyWebAndMailLinksWithAHost) {
    for (const auto* url : {"https://example.com/a?b#c", "HTTP://Example.com", "http://127.0.0.1:8080/",
                            "mailto:someone@example.com", "MailTo:x"}) {
        EXPECT_TRUE(trellis::check_openable_url(url).has_value()) << url;
    }
    // A bare path or a leading "-" is no absolute URL, a space or a newline makes the text
    // invalid, and "http:example.com" has a scheme but no "//" part to hold a host.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"file:///etc/passwd",
         "URL scheme \"file\" is not allowed: only http, https and mailto links are opened"},
        {"javascript:alert(1)",
         "URL scheme \"javascript\" is not allowed: only http, https and mailto links are opened"},
        {"smb://host/share",
         "URL scheme \"smb\" is not allowed: only http, https and mailto links are opened"},
        {"varnu://open", "URL scheme \"varnu\" is not allowed: only http, https and mailto links are opened"},
        {"/etc/passwd", "not an absolute URL: \"/etc/passwd\""},
        {"-https://x", "not an absolute URL: \"-https://x\""},
        {"", "not a valid URL: \"\""},
        {"https://exa mple.com", "not a valid URL: \"https://exa mple.com\""},
        {"https://example.com/\n--flag", "not a valid URL: \"https://example.com/\n--flag\""},
        {"https://", "not a valid https URL (no host): \"https://\""},
        {"https:///etc/passwd", "not a valid https URL (no host): \"https:///etc/passwd\""},
        {"http:example.com", "not a valid http URL (no host): \"http:example.com\""},
    };
    for (const auto& [url, error] : refused) {
        const auto checked = trellis::check_openable_url(url);
        ASSERT_FALSE(checked.has_value()) << url;
        EXPECT_EQ(checked.error(), error);
    }
}

// Each hidden character is named in the message by its code point, while text that is not UTF-8
// gets one fixed message.
TEST(CheckOpenableUrl, RefusesHiddenCharactersBrokenTextAndAddressesWithoutAUsableHost) {
    // Builds the message expected for a hidden character from its code point name.
    const auto hidden = [](std::string name) {
        return "not a valid URL: it contains the invisible or control character " + name;
    };
    const std::string not_utf8 = "not a valid URL: it is not well-formed UTF-8";
    // The last cases reach the host and port: an empty host after user info, a port over 65535
    // however many digits it has, a port with a letter in it and a "%" in the host that encodes
    // nothing each get their own reason.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"https://example.org/\xc2\x85", hidden("U+0085")},
        {"https://example.org/\xc2\x9f", hidden("U+009F")},
        {"https://exam\xc2\xadple.org/", hidden("U+00AD")},
        {"https://example.org/\xe2\x80\x8b", hidden("U+200B")},
        {"https://example.org/\xe2\x80\x8f", hidden("U+200F")},
        {"https://example.org/\xe2\x80\xa8", hidden("U+2028")},
        {"https://example.org/\xe2\x80\xa9", hidden("U+2029")},
        {"https://example.org/\xe2\x80\xaagpj.exe", hidden("U+202A")},
        {"https://example.org/\xe2\x80\xaegpj.exe", hidden("U+202E")},
        {"https://example.org/\xe2\x81\xa6", hidden("U+2066")},
        {"https://example.org/\xe2\x81\xa9", hidden("U+2069")},
        {"mailto:a\xe2\x80\xaex@example.org", hidden("U+202E")},
        {"https://example.org/\xff", not_utf8},
        {"https://example.org/\xc0\xaf", not_utf8},
        {"https://example.org/\xed\xa0\x80", not_utf8},
        {"https://example.org/\xf4\x90\x80\x80", not_utf8},
        {"https://example.org/\xe2\x82", not_utf8},
        {"\x80https://example.org/", not_utf8},
        {"https://@/", "not a valid https URL (empty host): \"https://@/\""},
        {"https://user@/x", "not a valid https URL (empty host): \"https://user@/x\""},
        {"https://example.org:65536/",
         "not a valid https URL (a port over 65535): \"https://example.org:65536/\""},
        {"http://example.org:99999999999/", "not a valid http URL (a port over 65535): "
                                            "\"http://example.org:99999999999/\""},
        {"https://example.org:8o/", "not a valid https URL (a port that is not a number): "
                                    "\"https://example.org:8o/\""},
        {"https://ex%zzample.org/", "not a valid https URL (a host with a forbidden character): "
                                    "\"https://ex%zzample.org/\""},
    };
    for (const auto& [url, error] : refused) {
        const auto checked = trellis::check_openable_url(url);
        ASSERT_FALSE(checked.has_value()) << url;
        EXPECT_EQ(checked.error(), error);
    }
    // Text that is not hidden stays openable: accented letters, other scripts, and a "%" that encodes
    // nothing.
    for (const auto* url : {"https://example.org/caf\xc3\xa9", "https://example.org/\xe2\x82\xac?q=50%",
                            "https://example.org:65535/\xf0\x9f\x98\x80", "https://user@example.org/"}) {
        // 65535 is still accepted as a port, and user info before a real host is allowed.
        EXPECT_TRUE(trellis::check_openable_url(url).has_value()) << url;
    }
}

// Each test gets a fresh runtime, app, backend and extension.
class ShellExtensionTest : public ::testing::Test {
protected:
    // A failed initialize stops the test here, before any command is called.
    void SetUp() override { ASSERT_TRUE(extension->initialize(app, nullptr).has_value()); }

    std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>();
    trellis::AppHandle app{runtime};
    std::shared_ptr<RecordingUrlOpenerBackend> desktop = std::make_shared<RecordingUrlOpenerBackend>();
    // The extension shares the backend, so the tests read desktop->opened to see what reached the
    // desktop.
    std::unique_ptr<trellis::Extension> extension = trellis::make_shell_extension(desktop);
};

// The opener found in the app state applies the same URL check, so the file URL never reaches the
// backend.
TEST_F(ShellExtensionTest, RegistersTheUrlOpenerForTheShellsOwnCode) {
    const auto opener = app.try_state<trellis::UrlOpener>();
    ASSERT_NE(opener, nullptr);
    EXPECT_TRUE(opener->open("https://varnu.example/docs").has_value());
    EXPECT_FALSE(opener->open("file:///etc/passwd").has_value());
    EXPECT_THAT(desktop->opened, ::testing::ElementsAre("https://varnu.example/docs"));
}

// A successful open returns JSON null; a refused URL, a missing url key and a bytes payload each
// fail, so only the mailto link reaches the backend.
TEST_F(ShellExtensionTest, OpenCommandOpensAllowedUrlsAndRefusesTheRest) {
    const auto opened =
        call_command(*extension, app, "open", nlohmann::json{{"url", "mailto:a@example.com"}});
    EXPECT_EQ(opened.value, nlohmann::json(nullptr));

    const auto refused = call_command(*extension, app, "open", nlohmann::json{{"url", "file:///bin/sh"}});
    EXPECT_EQ(refused.error,
              "URL scheme \"file\" is not allowed: only http, https and mailto links are opened");

    // The key must be url; a path key leaves it missing.
    const auto missing = call_command(*extension, app, "open", nlohmann::json{{"path", "https://x.example"}});
    EXPECT_EQ(missing.error, "invalid args `url` for command `plugin:shell|open`: command plugin:shell|open "
                             "missing required key url");

    const auto bytes = call_command(*extension, app, "open", trellis::Bytes{1, 2});
    EXPECT_EQ(bytes.error, "invalid args `url` for command `plugin:shell|open`: command plugin:shell|open "
                           "expected a value for key url but the IPC call used a bytes payload");

    EXPECT_THAT(desktop->opened, ::testing::ElementsAre("mailto:a@example.com"));
}

// The backend's failure text is passed on unchanged, and a command the extension does not have is
// answered "not handled".
TEST_F(ShellExtensionTest, PassesOnTheDesktopsFailureAndDeclinesOtherCommands) {
    desktop->failure = "no handler for https";
    EXPECT_EQ(call_command(*extension, app, "open", nlohmann::json{{"url", "https://x.example"}}).error,
              "no handler for https");
    EXPECT_EQ(call_command(*extension, app, "execute", nlohmann::json{{"program", "sh"}}).error,
              "not handled");
}

} // namespace
