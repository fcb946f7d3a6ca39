/*
 * Unit tests for the navigation guard and the help menu handler. Each test uses a URL opener whose
 * desktop backend records every URL it is asked to open, or answers a preset failure. The tests
 * check that guard_navigation returns true when the webview keeps a navigation and false when it
 * cancels it, and that it hands the URL to the opener only when the user made a gesture. The
 * stderr lines written on a refusal or a failed open are captured and compared exactly. The guard
 * object is checked to look up the application's opener at each navigation, and handle_menu_event
 * to react to exactly three ids.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "lib/help_links.hpp"
#include "lib/navigation_guard.hpp"
#include "support/fake_app_runtime.hpp"
#include "support/recording_url_opener_backend.hpp"

namespace {

// The application's URL opener over a desktop that records what it is asked to open.
struct RecordingOpener {
    // Shared with the opener so the test can still read `opened` and set `failure` after the
    // opener holds it.
    std::shared_ptr<trellis::testing::RecordingUrlOpenerBackend> desktop =
        std::make_shared<trellis::testing::RecordingUrlOpenerBackend>();
    trellis::UrlOpener opener{desktop};
};

// Scheme and host are passed apart from the URL because the request carries them as separate
// fields; each case supplies a matching set. user_gesture defaults to true, so only the refusal
// test passes false.
trellis::NavigationRequest request(std::string scheme, std::string host, std::string url,
                                   bool user_gesture = true) {
    return {.window_label = "main",
            .webview_label = "main",
            .url = std::move(url),
            .scheme = std::move(scheme),
            .host = std::move(host),
            .user_gesture = user_gesture};
}

TEST(GuardNavigation, KeepsTheFrontEndAndLocalHostsAndOpensEveryOtherWebAddress) {
    // stays true means the guard returns true and opens nothing; false means it cancels and opens
    // exactly that URL once.
    struct Case {
        std::string scheme, host, url;
        bool stays;
    };
    const std::vector<Case> cases{
        {"https", "app.varnu.example", "https://app.varnu.example:8443/x", true},
        {"http", "localhost", "http://localhost:5173/", true},
        {"http", "127.0.0.1", "http://127.0.0.1:9/a?b", true},
        {"https", "eu.app.varnu.example", "https://eu.app.varnu.example/", false},
        {"https", "app.varnu.example.evil.test", "https://app.varnu.example.evil.test/", false},
        {"http", "localhost.evil.test", "http://localhost.evil.test/", false},
        {"http", "127.0.0.2", "http://127.0.0.2/", false},
        {"http", "[::1]", "http://[::1]/", false},
        {"https", "example.org", "https://example.org/", false},
        {"mailto", "", "mailto:someone@example.org", true},
        {"about", "", "about:blank", true},
        {"data", "", "data:text/html,x", true},
        {"file", "", "file:///etc/passwd", true},
    };
    for (const auto& c : cases) {
        // A fresh opener per case, so `opened` holds at most this case's URL.
        RecordingOpener recording;
        EXPECT_EQ(varnu::guard_navigation(request(c.scheme, c.host, c.url), &recording.opener), c.stays)
            << c.url;
        EXPECT_EQ(recording.desktop->opened,
                  c.stays ? std::vector<std::string>{} : std::vector<std::string>{c.url})
            << c.url;
    }
}

// Without a user gesture, an address that would otherwise be opened is cancelled, logged as
// refused and never opened. Kept hosts and non-web schemes still stay and log nothing. The URL is
// logged as given, malformed escape included.
TEST(GuardNavigation, RefusesWhatTheUserDidNotAskForWithoutOpeningIt) {
    struct Case {
        std::string scheme, host, url;
        bool stays;
        std::string line;
    };
    const std::vector<Case> cases{
        {"https", "example.org", "https://example.org/", false,
         "[external-link] refused https://example.org/: the page opened it without a user gesture\n"},
        {"http", "127.0.0.2", "http://127.0.0.2:8081/top%zz", false,
         "[external-link] refused http://127.0.0.2:8081/top%zz: the page opened it without a user gesture\n"},
        {"http", "localhost", "http://localhost:5173/", true, ""},
        {"about", "", "about:blank", true, ""},
    };
    for (const auto& c : cases) {
        RecordingOpener recording;
        // Capture restarts in each pass because GetCapturedStderr ends the capture it returns.
        testing::internal::CaptureStderr();
        EXPECT_EQ(varnu::guard_navigation(request(c.scheme, c.host, c.url, false), &recording.opener),
                  c.stays)
            << c.url;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_TRUE(recording.desktop->opened.empty()) << c.url;
    }
}

// The backend's failure text is appended to the log line, and the navigation is cancelled all the
// same.
TEST(GuardNavigation, ReportsAFailedOpenAndStillCancels) {
    RecordingOpener recording;
    recording.desktop->failure = "no handler";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(
        varnu::guard_navigation(request("https", "example.org", "https://example.org/"), &recording.opener));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[external-link] could not open https://example.org/: no handler\n");
}

// The guard is initialized before any URL opener is managed. Its first navigation logs that none
// is registered and cancels. Once app.manage adds one, the same guard opens through it, so the
// opener is looked up per navigation, not at initialize.
TEST(ExternalLinkGuard, OpensWithTheUrlOpenerTheApplicationHasWhenTheUserNavigates) {
    const trellis::AppHandle app{std::make_shared<trellis::testing::FakeAppRuntime>()};
    const auto guard = varnu::make_external_link_guard();
    ASSERT_TRUE(guard->initialize(app, nullptr).has_value());
    const auto away = request("https", "example.org", "https://example.org/");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(guard->on_navigation(away));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[external-link] could not open https://example.org/: the URL opener is not registered\n");

    const auto desktop = std::make_shared<trellis::testing::RecordingUrlOpenerBackend>();
    ASSERT_TRUE(app.manage(std::make_shared<trellis::UrlOpener>(desktop)));
    EXPECT_FALSE(guard->on_navigation(away));
    // A kept host stays and is not opened, leaving only the external URL in the record.
    EXPECT_TRUE(guard->on_navigation(request("http", "localhost", "http://localhost:5173/")));
    EXPECT_EQ(desktop->opened, std::vector<std::string>{"https://example.org/"});
}

// Ids match byte for byte: a different letter case, a trailing space, a bare prefix and the empty
// id open nothing. Opens follow call order.
TEST(HandleMenuEvent, OpensTheThreeHelpPagesAndIgnoresOtherIds) {
    RecordingOpener recording;
    for (const auto* id :
         {"help_guides", "help_downloads", "help_cheatsheet", "Help_guides", "help_guides ", "help", ""}) {
        varnu::handle_menu_event(id, &recording.opener);
    }
    EXPECT_EQ(recording.desktop->opened,
              (std::vector<std::string>{"https://varnu.example/docs", "https://varnu.example/download",
                                        "https://varnu.example/cheat-sheet.html"}));
}

// Menu failures use the [menu] prefix and the backend's failure text.
TEST(HandleMenuEvent, ReportsAFailedOpen) {
    RecordingOpener recording;
    recording.desktop->failure = "gone";
    testing::internal::CaptureStderr();
    varnu::handle_menu_event("help_downloads", &recording.opener);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[menu] could not open https://varnu.example/download: gone\n");
}

// With a null opener a known id logs that none is registered, while the unknown id "help" logs
// nothing, so the id is checked before the opener.
TEST(HandleMenuEvent, ReportsThatNoUrlOpenerIsRegistered) {
    testing::internal::CaptureStderr();
    varnu::handle_menu_event("help_cheatsheet", nullptr);
    varnu::handle_menu_event("help", nullptr);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[menu] could not open https://varnu.example/cheat-sheet.html: the URL opener is not registered\n");
}

} // namespace
