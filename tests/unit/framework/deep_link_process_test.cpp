/*
 * Tests reading deep-link settings and the deep-link extension, which picks the start-up argument
 * that uses a configured scheme, using FakeRuntime. Also tests the process extension, which checks
 * the exit code and then records an exit or restart on that runtime.
 */
#include <gtest/gtest.h>

#include "framework/facilities/deep_link_extension.hpp"
#include "framework/facilities/process_extension.hpp"
#include "unit/framework/facility_fakes.hpp"

namespace {

using trellis::testing::call_command;
using trellis::testing::FakeRuntime;

// A null settings value reads as no schemes. Every failure text starts with the "invalid settings
// for \"deep-link\": " prefix and then names the offending key. For example, a scheme entry of 7
// or "var nu" is rejected, and "mobile" given as an object is rejected.
TEST(DeepLinkSettings, ReadsTheDesktopSchemesAndRefusesWhatItCannotRead) {
    const auto configured = trellis::read_deep_link_settings(
        nlohmann::json::parse(R"({"desktop":{"schemes":["varnu"]},"mobile":[]})"));
    ASSERT_TRUE(configured.has_value());
    EXPECT_EQ(configured->desktop_schemes, std::vector<std::string>{"varnu"});
    EXPECT_TRUE(trellis::read_deep_link_settings(nullptr)->desktop_schemes.empty());

    const std::vector<std::pair<std::string, std::string>> unreadable{
        {R"("varnu")", "expected an object"},
        {R"({"desktop":[{"schemes":["varnu"]}]})", "\"desktop\" must be an object"},
        {R"({"desktop":{"schemes":"varnu"}})", "\"desktop.schemes\" must be an array of strings"},
        {R"({"desktop":{"schemes":[7]}})", "\"desktop.schemes\" holds 7, which is not a URL scheme"},
        {R"({"desktop":{"schemes":["var nu"]}})",
         "\"desktop.schemes\" holds \"var nu\", which is not a URL scheme"},
        {R"({"desktop":{"schemes":[]},"mobile":{}})", "\"mobile\" must be an array"},
    };
    for (const auto& [entry, reason] : unreadable) {
        const auto read = trellis::read_deep_link_settings(nlohmann::json::parse(entry));
        ASSERT_FALSE(read.has_value()) << entry;
        EXPECT_EQ(read.error(), "invalid settings for \"deep-link\": " + reason);
    }
}

TEST(DeepLinkExtension, AnswersTheLinkTheProgramWasStartedWithOrNull) {
    auto runtime = std::make_shared<FakeRuntime>();
    const trellis::AppHandle app{runtime};
    const auto settings = nlohmann::json::parse(R"({"desktop":{"schemes":["varnu"]},"mobile":[]})");

    auto started_with_link =
        trellis::make_deep_link_extension({"--verbose", "https://x.example", "VARNU://open/meeting?id=7"});
    ASSERT_TRUE(started_with_link->initialize(app, settings).has_value());
    EXPECT_EQ(call_command(*started_with_link, app, "get_current").value, "VARNU://open/meeting?id=7");

    auto started_plain = trellis::make_deep_link_extension({"--verbose", "varnux:open"});
    ASSERT_TRUE(started_plain->initialize(app, settings).has_value());
    EXPECT_EQ(call_command(*started_plain, app, "get_current").value, nlohmann::json(nullptr));
    // "register" is not a command this extension answers on desktop.
    EXPECT_EQ(call_command(*started_plain, app, "register").error, "not handled");

    auto unreadable = trellis::make_deep_link_extension({});
    // Settings given as an array cannot be read, so initialize fails.
    EXPECT_FALSE(unreadable->initialize(app, nlohmann::json::array()).has_value());
}

// The exit code must be an integer that fits an int. 1<<40 (1099511627776) is out of range, and
// the string "3" is the wrong type. A refused exit leaves exit_code unset.
TEST(ProcessExtension, AnswersThenAsksTheApplicationToExitOrRestart) {
    auto runtime = std::make_shared<FakeRuntime>();
    const trellis::AppHandle app{runtime};
    auto extension = trellis::make_process_extension();

    EXPECT_EQ(call_command(*extension, app, "exit", nlohmann::json{{"code", "3"}}).error,
              "invalid args `code` for command `plugin:process|exit`: expected an integer, found string");
    EXPECT_EQ(
        call_command(*extension, app, "exit", nlohmann::json{{"code", 1LL << 40}}).error,
        "invalid args `code` for command `plugin:process|exit`: expected an integer from -2147483648 to "
        "2147483647");
    EXPECT_FALSE(runtime->exit_code.has_value());

    EXPECT_EQ(call_command(*extension, app, "exit", nlohmann::json{{"code", 3}}).value,
              nlohmann::json(nullptr));
    EXPECT_EQ(runtime->exit_code, 3);
    // With no "code" argument the exit code is 0.
    EXPECT_EQ(call_command(*extension, app, "exit").value, nlohmann::json(nullptr));
    EXPECT_EQ(runtime->exit_code, 0);

    EXPECT_EQ(call_command(*extension, app, "restart").value, nlohmann::json(nullptr));
    EXPECT_EQ(runtime->restarts, 1);
}

} // namespace
