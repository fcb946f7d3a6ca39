/*
 * Tests how CommandRouter sends each call: the access check runs first, then
 * "plugin:<name>|<command>" calls go to the extension added under that name and every other call
 * goes to the application handler. Each call is built by testing::make_call and routed with a
 * local or remote CallOrigin. The recorded Answer shows how many times the call was answered, with
 * its value or its error text. Separate tests check that refusal() gives the same ACL error that
 * routing would give, and that gated mode also requires a grant for application commands.
 */
#include <gtest/gtest.h>
#include <stdexcept>

// GCC 12 at -O2 with -fsanitize=thread reports the inactive byte alternative of a moved InvokeArgs as
// "maybe uninitialized" (a false positive of its variant analysis).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "framework/bridge/command_router.hpp"
#include "support/fake_app_runtime.hpp"

namespace trellis {
namespace {

using testing::FakeAppRuntime;

// A facility that answers "ping" and records what reached it.
class PingExtension final : public Extension {
public:
    std::string_view name() const override { return "ping"; }
    // Returns true only when it answered the call. Returning false for "missing" makes the router
    // report "not found". The exception thrown for "throw" becomes the call's error text. Every
    // command is recorded before any of this, even ones it does not handle.
    bool handle_command(std::string_view command, InvokeCall& call) override {
        received.emplace_back(command);
        if (command == "ping") {
            std::move(call).resolve("pong");
            return true;
        }
        if (command == "throw") {
            throw std::runtime_error{"facility broke"};
        }
        return false;
    }
    // Holds only the part after "|", so granted calls give entries such as "ping", "missing" and
    // "throw".
    std::vector<std::string> received;
};

class CommandRouterTest : public ::testing::Test {
protected:
    // The fake authority grants exactly these keys, to local pages in "main".
    std::set<std::string, std::less<>> granted{"plugin:ping|ping", "plugin:ping|throw", "plugin:ping|missing",
                                               "plugin:tray|new", "app_gated"};
    // Grants a call only when the origin is local, the window is "main" and the full command
    // string is in `granted`. The match is exact: "plugin:PING|ping" is refused. The third
    // argument is ignored.
    AccessCheck access = [this](std::string_view command, std::string_view window, std::string_view,
                                const CallOrigin& origin) {
        return origin.local && window == "main" && granted.contains(command);
    };
    std::vector<std::string> handled;
    // Answers only "known" and "app_gated", resolving them with true. "throws" raises an exception
    // before anything is recorded. Any other command returns false, which the router reports as
    // "not found".
    InvokeHandler handler = [this](InvokeCall& call) {
        if (call.command() == "throws") {
            throw std::runtime_error{"handler broke"};
        }
        if (call.command() != "known" && call.command() != "app_gated") {
            return false;
        }
        handled.push_back(call.command());
        std::move(call).resolve(true);
        return true;
    };
    std::shared_ptr<FakeAppRuntime> runtime = std::make_shared<FakeAppRuntime>();
    PingExtension ping;

    // Routes a call that has empty-object arguments for `window`, from the local origin or the
    // remote one. It returns a copy of the recorded answer so the caller can check count, value
    // and error.
    testing::Answer route(CommandRouter& router, std::string command, bool local,
                          std::string window = "main") {
        auto recorded = testing::make_call(AppHandle{runtime}, std::move(command), nlohmann::json::object(),
                                           std::move(window));
        router.route(recorded.call,
                     CallOrigin{local, local ? "https://app.varnu.example" : "https://evil.example"});
        return *recorded.answer;
    }
};

TEST_F(CommandRouterTest, FacilityCommandsNeedAGrantThenReachTheirFacility) {
    CommandRouter router{access, handler};
    router.add_extension(ping);
    struct Case {
        std::string command;
        bool local;
        std::string window;
        std::optional<nlohmann::json> value;
        std::optional<std::string> error;
    };
    // The access check comes before the facility lookup. "plugin:tray|new" is granted, but no tray
    // extension is added, so it gets the "not available" error. "plugin:ping|denied" is refused
    // before any extension sees it.
    const Case cases[] = {
        {"plugin:ping|ping", true, "main", "pong", std::nullopt},
        {"plugin:ping|ping", false, "main", std::nullopt, "Command plugin:ping|ping not allowed by ACL"},
        {"plugin:ping|ping", true, "other", std::nullopt, "Command plugin:ping|ping not allowed by ACL"},
        {"plugin:ping|denied", true, "main", std::nullopt, "Command plugin:ping|denied not allowed by ACL"},
        {"plugin:PING|ping", true, "main", std::nullopt, "Command plugin:PING|ping not allowed by ACL"},
        {"plugin:ping|missing", true, "main", std::nullopt, "Command plugin:ping|missing not found"},
        {"plugin:ping|throw", true, "main", std::nullopt, "facility broke"},
        {"plugin:tray|new", true, "main", std::nullopt,
         "Command plugin:tray|new is not available: the tray facility is not registered"},
    };
    for (const auto& test : cases) {
        const auto answer = route(router, test.command, test.local, test.window);
        EXPECT_EQ(answer.count, 1) << test.command;
        EXPECT_EQ(answer.value, test.value) << test.command;
        EXPECT_EQ(answer.error, test.error) << test.command;
    }
    // Only the three granted calls reached the facility. The refused calls (remote origin, other
    // window, wrong case, "denied") never did.
    EXPECT_EQ(ping.received, (std::vector<std::string>{"ping", "missing", "throw"}));
}

// "known" is not in `granted`, yet a local page may run it. Without gating, an application command
// needs only a local origin.
TEST_F(CommandRouterTest, ApplicationCommandsOnlyFromLocalPages) {
    CommandRouter router{access, handler};
    EXPECT_EQ(route(router, "known", true).value, true);
    EXPECT_EQ(route(router, "known", false).error, "Command known not allowed by ACL");
    EXPECT_EQ(route(router, "unknown", true).error, "Command unknown not found");
    EXPECT_EQ(route(router, "throws", true).error, "handler broke");
    // "throws" throws before push_back and "unknown" returns false, so only "known" is recorded.
    EXPECT_EQ(handled, std::vector<std::string>{"known"});
}

// With no handler, application commands are "not found". With no access check, every facility
// command is refused, so the facility never sees a call.
TEST_F(CommandRouterTest, WithoutHandlerOrAuthorityNothingRuns) {
    CommandRouter router{nullptr, nullptr};
    router.add_extension(ping);
    EXPECT_EQ(route(router, "known", true).error, "Command known not found");
    EXPECT_EQ(route(router, "plugin:ping|ping", true).error, "Command plugin:ping|ping not allowed by ACL");
    EXPECT_TRUE(ping.received.empty());
}

// The bridge asks for the refusal before it reads a body: it must be exactly the one routing would give.
TEST_F(CommandRouterTest, TheRefusalBeforeTheArgumentsIsTheOneRoutingGives) {
    // Runs both modes over granted, ungranted, empty and "." commands from both origins. refusal()
    // must return a value exactly when routing ends in the ACL error, and that value must be the
    // same text.
    for (const bool gated : {false, true}) {
        CommandRouter router{access, handler, gated};
        router.add_extension(ping);
        for (const auto* command :
             {"known", "app_gated", "plugin:ping|ping", "plugin:ping|denied", "", "."}) {
            for (const bool local : {true, false}) {
                const auto refusal = router.refusal(
                    command, "main", "main",
                    CallOrigin{local, local ? "https://app.varnu.example" : "https://evil.example"});
                const auto answer = route(router, command, local);
                const bool refused = answer.error && answer.error->ends_with("not allowed by ACL");
                EXPECT_EQ(refusal.has_value(), refused) << command << local << gated;
                if (refusal) {
                    EXPECT_EQ(refusal, answer.error) << command;
                }
            }
        }
    }
}

// With gating on, application commands also need a grant: "app_gated" is in `granted`, "known" is
// not.
TEST_F(CommandRouterTest, GatedApplicationCommandsNeedAGrantToo) {
    CommandRouter router{access, handler, true};
    EXPECT_EQ(route(router, "app_gated", true).value, true);
    EXPECT_EQ(route(router, "known", true).error, "Command known not allowed by ACL");
}

// The handler moves the call into `taken` and returns true. The router therefore records no answer
// (count 0), and the moved call is still pending.
TEST_F(CommandRouterTest, ACallTakenOverByATaskIsAnsweredByIt) {
    std::optional<InvokeCall> taken;
    CommandRouter router{access, [&](InvokeCall& call) {
                             taken.emplace(std::move(call));
                             return true;
                         }};
    const auto answer = route(router, "slow", true);
    EXPECT_EQ(answer.count, 0);
    ASSERT_TRUE(taken.has_value());
    EXPECT_TRUE(taken->pending());
}

} // namespace
} // namespace trellis
