/*
 * Tests the dispatch of named page commands to a varnu::ShellCommands table. The fixture fills
 * every handler with a fake that records its call in handled and returns a fixed value. call()
 * builds a recorded call through make_call from the command, arguments and the window and webview
 * labels, runs invoke_handler, and returns whether the command was claimed along with the answer
 * record. The tests check exact name matching, which commands answer at once and which spawn
 * tasks, the argument rejection messages, the webview ownership check, and that handler errors
 * pass through.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "lib/invoke_handler.hpp"
#include "support/fake_app_runtime.hpp"

namespace {

using nlohmann::json;
using trellis::testing::Answer;
using trellis::testing::FakeAppRuntime;

// Fake handlers that record what reached them.
struct Fixture {
    // The fake runtime holds the tasks a command spawns until run_spawned_tasks runs them, which
    // returns how many it ran.
    std::shared_ptr<FakeAppRuntime> runtime = std::make_shared<FakeAppRuntime>();
    // Records handler calls in order, so tests can check that a rejected call ran none and which
    // window and user each handler received.
    std::vector<std::string> handled;
    varnu::ShellCommands commands;

    Fixture() {
        // The comma operator records the call first and then yields the value the handler returns.
        commands.system_audio_reason = [this] { return note("reason"), json("No default playback device"); };
        commands.system_audio_supported = [this] { return note("supported"), false; };
        commands.request_system_audio_permission = [this] { return note("permission"), true; };
        // Always fails, so a test can check that an error from a spawned task becomes the answer's
        // error.
        commands.start_system_audio_capture =
            [this](const trellis::AppHandle&) -> std::expected<void, std::string> {
            note("start");
            return std::unexpected{std::string{"System audio capture already running"}};
        };
        commands.stop_system_audio_capture = [this] { note("stop"); };
        // Returns raw JSON text, which the answer then carries as the parsed object {"png":
        // "AA==", "non_black": 0.5}.
        commands.capture_meeting_window = [this]() -> varnu::TextAnswer {
            note("capture");
            return trellis::JsonText{R"({"png":"AA==","non_black":0.5})"};
        };
        commands.show_notification = [this](const trellis::AppHandle&, const std::string& title,
                                            const std::string& body) -> std::expected<void, std::string> {
            note("notify " + title + "|" + body);
            return {};
        };
        // Refuses any event that is not an object. Its message appears after the "invalid args"
        // prefix in the rejection tests.
        commands.read_event =
            [](const json& value) -> std::expected<varnu::recording_diagnostics::Event, std::string> {
            if (!value.is_object()) {
                return std::unexpected{std::string{"invalid type: expected struct Event"}};
            }
            return varnu::recording_diagnostics::Event{};
        };
        // Builds the clear, enable and detach handlers, which record their name, window and user
        // and answer null.
        const auto diagnostics = [this](std::string name) {
            return [this, name](const trellis::AppHandle&, const std::string& window,
                                const std::string& user) -> varnu::CommandAnswer {
                note(name + " " + window + " " + user);
                return nullptr;
            };
        };
        commands.diagnostics_read = [this](const trellis::AppHandle&, const std::string& window,
                                           const std::string& user) -> varnu::TextAnswer {
            note("read " + window + " " + user);
            return trellis::JsonText{"[]"};
        };
        commands.diagnostics_clear = diagnostics("clear");
        commands.diagnostics_enable = diagnostics("enable");
        commands.diagnostics_detach = diagnostics("detach");
        commands.diagnostics_append =
            [this](const trellis::AppHandle&, const std::string& window, const std::string& user,
                   const varnu::recording_diagnostics::Event&) -> varnu::CommandAnswer {
            note("append " + window + " " + user);
            return nullptr;
        };
    }

    void note(std::string what) { handled.push_back(std::move(what)); }

    // handled says whether invoke_handler claimed the command. answer is where the reply lands,
    // and a count of 0 means no reply has been given yet.
    struct Outcome {
        bool handled;
        std::shared_ptr<Answer> answer;
    };

    // The window and webview labels default to the same value, so the check that a webview belongs
    // to its own window passes unless a test sets them apart.
    Outcome call(std::string command, trellis::InvokeArgs args = json::object(), std::string window = "main",
                 std::string webview = "main") {
        auto recorded = trellis::testing::make_call(trellis::AppHandle{runtime}, std::move(command),
                                                    std::move(args), std::move(window), std::move(webview));
        const bool handled_it = varnu::invoke_handler(commands, recorded.call);
        return {handled_it, recorded.answer};
    }
};

// Matching is exact: a change of case, a trailing space, a prefix, an extra letter or a
// plugin-style name is each declined, with no reply and no handler run.
TEST(InvokeHandler, DeclinesEveryNameOutsideTheTableWithoutAnswering) {
    Fixture f;
    for (const auto* name :
         {"Recording_diagnostics_read", "recording_diagnostics_read ", "recording_diagnostics",
          "recording_diagnosti", "", "plugin:shell|open", "capture_meeting_windows"}) {
        const auto outcome = f.call(name);
        EXPECT_FALSE(outcome.handled) << name;
        EXPECT_EQ(outcome.answer->count, 0) << name;
    }
    EXPECT_TRUE(f.handled.empty());
}

// These two reply before any spawned task runs, and they ignore their arguments, whether an
// object, an array or a bytes payload. The supported answer is true without any handler being
// called.
TEST(InvokeHandler, AnswersTheSynchronousCommandsAtOnceWhateverTheArguments) {
    Fixture f;
    for (const trellis::InvokeArgs& args :
         {trellis::InvokeArgs{json::object()}, trellis::InvokeArgs{json::array()},
          trellis::InvokeArgs{trellis::Bytes{1, 2}}}) {
        const auto supported = f.call("meeting_window_capture_supported", args);
        EXPECT_EQ(supported.answer->value, json(true));
        const auto capture = f.call("capture_meeting_window", args);
        EXPECT_EQ(capture.answer->value, (json{{"png", "AA=="}, {"non_black", 0.5}}));
    }
}

// The five audio calls are each claimed, but none has a reply until the five spawned tasks run.
// Handlers then run in the order the calls were made, and the start error becomes the answer's
// error text.
TEST(InvokeHandler, RunsTheAudioCommandsAsTasksThatAnswerWhenTheyEnd) {
    Fixture f;
    const auto reason = f.call("system_audio_reason", trellis::Bytes{});
    const auto supported = f.call("system_audio_supported");
    const auto permission = f.call("request_system_audio_permission");
    const auto start = f.call("start_system_audio_capture");
    const auto stop = f.call("stop_system_audio_capture");
    for (const auto& outcome : {reason, supported, permission, start, stop}) {
        EXPECT_TRUE(outcome.handled);
        EXPECT_EQ(outcome.answer->count, 0);
    }
    EXPECT_EQ(f.runtime->run_spawned_tasks(), 5);
    EXPECT_EQ(reason.answer->value, json("No default playback device"));
    EXPECT_EQ(supported.answer->value, json(false));
    EXPECT_EQ(permission.answer->value, json(true));
    EXPECT_EQ(start.answer->error, "System audio capture already running");
    EXPECT_EQ(stop.answer->value, json(nullptr));
    EXPECT_EQ(f.handled, (std::vector<std::string>{"reason", "supported", "permission", "start", "stop"}));
}

// Rejections read "invalid args `key` for command `name`: " followed by the reason. Keys are
// checked in a fixed order (userId before event, title before body), and the first failure is
// reported. An array of arguments is not read by position, and a bytes payload cannot supply a
// key. Every case uses a fresh fixture, so handled shows that no handler ran.
TEST(InvokeHandler, RejectsTheFirstArgumentThatCannotBeReadAndRunsNoHandler) {
    struct Case {
        std::string command;
        trellis::InvokeArgs args;
        std::string rejection;
    };
    const std::string append = "recording_diagnostics_append";
    const std::vector<Case> cases{
        {append, json::object(),
         "invalid args `userId` for command `recording_diagnostics_append`: command "
         "recording_diagnostics_append "
         "missing required key userId"},
        {append, json{{"userId", "u"}},
         "invalid args `event` for command `recording_diagnostics_append`: command "
         "recording_diagnostics_append "
         "missing required key event"},
        {append, json{{"userId", "u"}, {"event", 5}},
         "invalid args `event` for command `recording_diagnostics_append`: invalid type: expected struct "
         "Event"},
        {append, json::array({"u", json::object()}),
         "invalid args `userId` for command `recording_diagnostics_append`: command "
         "recording_diagnostics_append "
         "missing required key userId"},
        {"recording_diagnostics_read", trellis::Bytes{7},
         "invalid args `userId` for command `recording_diagnostics_read`: command recording_diagnostics_read "
         "expected a value for key userId but the IPC call used a bytes payload"},
        {"recording_diagnostics_clear", json{{"userId", nullptr}},
         "invalid args `userId` for command `recording_diagnostics_clear`: expected a string, found null"},
        {"show_native_notification", json::object(),
         "invalid args `title` for command `show_native_notification`: command show_native_notification "
         "missing "
         "required key title"},
        {"show_native_notification", json{{"title", 3}, {"body", "b"}},
         "invalid args `title` for command `show_native_notification`: expected a string, found number"},
        {"show_native_notification", json{{"title", "t"}, {"body", json::array()}},
         "invalid args `body` for command `show_native_notification`: expected a string, found array"},
    };
    for (const auto& c : cases) {
        Fixture f;
        const auto outcome = f.call(c.command, c.args);
        EXPECT_TRUE(outcome.handled);
        EXPECT_EQ(outcome.answer->error, c.rejection);
        EXPECT_TRUE(f.handled.empty()) << c.rejection;
    }
}

TEST(InvokeHandler, RejectsACallFromAWebviewThatIsNotItsWindowsOwnBeforeReadingArguments) {
    Fixture f;
    // The webview label differs from the window label, and the call is refused with the webview
    // message rather than the missing userId, which shows the check runs before any argument is
    // read.
    const auto outcome = f.call("recording_diagnostics_read", json::object(), "main", "inner");
    EXPECT_EQ(outcome.answer->error, "current webview is not a WebviewWindow");
    EXPECT_TRUE(f.handled.empty());
}

// Extra keys are ignored, and each handler receives the caller's window label ("pill", or the
// default "main" for append). Empty strings are valid notification text, which is recorded as
// "notify |".
TEST(InvokeHandler, PassesTheCallersWindowAndArgumentsToTheHandlers) {
    Fixture f;
    const json user{{"userId", "U"}, {"extra", 1}};
    EXPECT_EQ(f.call("recording_diagnostics_read", user, "pill", "pill").answer->value, json::array());
    for (const auto* name :
         {"recording_diagnostics_clear", "recording_diagnostics_enable", "recording_diagnostics_detach"}) {
        EXPECT_EQ(f.call(name, user, "pill", "pill").answer->value, json(nullptr));
    }
    EXPECT_EQ(f.call("recording_diagnostics_append", json{{"userId", "U"}, {"event", json::object()}})
                  .answer->value,
              json(nullptr));
    EXPECT_EQ(f.call("show_native_notification", json{{"title", ""}, {"body", ""}}).answer->value,
              json(nullptr));
    EXPECT_EQ(f.handled, (std::vector<std::string>{"read pill U", "clear pill U", "enable pill U",
                                                   "detach pill U", "append main U", "notify |"}));
}

// Replaced handlers return errors, and their text must reach the answer word for word, with no
// prefix added.
TEST(InvokeHandler, PassesAHandlersErrorTextUnchanged) {
    Fixture f;
    f.commands.diagnostics_read = [](const trellis::AppHandle&, const std::string&,
                                     const std::string&) -> varnu::TextAnswer {
        return std::unexpected{std::string{"Invalid diagnostic context"}};
    };
    f.commands.show_notification = [](const trellis::AppHandle&, const std::string&,
                                      const std::string&) -> std::expected<void, std::string> {
        return std::unexpected{std::string{"notification server unavailable"}};
    };
    EXPECT_EQ(f.call("recording_diagnostics_read", json{{"userId", "u"}}).answer->error,
              "Invalid diagnostic context");
    EXPECT_EQ(f.call("show_native_notification", json{{"title", "t"}, {"body", "b"}}).answer->error,
              "notification server unavailable");
}

} // namespace
