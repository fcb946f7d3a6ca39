#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "lib/help_links.hpp"
#include "lib/navigation_guard.hpp"

namespace {

struct OpenerSpy {
    std::vector<std::string> opened;
    std::optional<std::string> failure;

    varnu::OpenUrl opener() {
        return [this](std::string_view url) -> std::expected<void, std::string> {
            opened.emplace_back(url);
            if (failure) {
                return std::unexpected{*failure};
            }
            return {};
        };
    }
};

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
        OpenerSpy spy;
        EXPECT_EQ(varnu::guard_navigation(request(c.scheme, c.host, c.url), spy.opener()), c.stays) << c.url;
        EXPECT_EQ(spy.opened, c.stays ? std::vector<std::string>{} : std::vector<std::string>{c.url})
            << c.url;
    }
}

TEST(GuardNavigation, RefusesWhatTheUserDidNotAskForWithoutOpeningIt) {
    struct Case {
        std::string scheme, host, url;
        bool stays;
        std::string line;
    };
    const std::vector<Case> cases{
        {"https", "example.org", "https://example.org/", false,
         "[external-link] could not open https://example.org/: the navigation was not made by the user\n"},
        {"http", "127.0.0.2", "http://127.0.0.2:8081/top%zz", false,
         "[external-link] could not open http://127.0.0.2:8081/top%zz: the navigation was not made by the "
         "user\n"},
        {"http", "localhost", "http://localhost:5173/", true, ""},
        {"about", "", "about:blank", true, ""},
    };
    for (const auto& c : cases) {
        OpenerSpy spy;
        testing::internal::CaptureStderr();
        EXPECT_EQ(varnu::guard_navigation(request(c.scheme, c.host, c.url, false), spy.opener()), c.stays)
            << c.url;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_TRUE(spy.opened.empty()) << c.url;
    }
}

TEST(GuardNavigation, ReportsAFailedOpenAndStillCancels) {
    OpenerSpy spy;
    spy.failure = "no handler";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(
        varnu::guard_navigation(request("https", "example.org", "https://example.org/"), spy.opener()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[external-link] could not open https://example.org/: no handler\n");
}

TEST(HandleMenuEvent, OpensTheThreeHelpPagesAndIgnoresOtherIds) {
    OpenerSpy spy;
    for (const auto* id :
         {"help_guides", "help_downloads", "help_cheatsheet", "Help_guides", "help_guides ", "help", ""}) {
        varnu::handle_menu_event(id, spy.opener());
    }
    EXPECT_EQ(spy.opened,
              (std::vector<std::string>{"https://varnu.example/docs", "https://varnu.example/download",
                                        "https://varnu.example/cheat-sheet.html"}));
}

TEST(HandleMenuEvent, ReportsAFailedOpen) {
    OpenerSpy spy;
    spy.failure = "gone";
    testing::internal::CaptureStderr();
    varnu::handle_menu_event("help_downloads", spy.opener());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[menu] could not open https://varnu.example/download: gone\n");
}

} // namespace
