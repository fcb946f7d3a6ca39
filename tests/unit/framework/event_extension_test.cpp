/*
 * Tests EventExtension's four commands against one shared EventListeners. listen and unlisten add
 * and remove listener entries for each page, emit goes to every page through the runtime, and
 * emit_to goes through the send callback, which records each delivery into `sent`. Tests then
 * check `listeners`, `runtime->emitted()` and `sent` directly.
 */
#include <gtest/gtest.h>

#include "framework/facilities/event_extension.hpp"
#include "support/fake_app_runtime.hpp"

namespace trellis {
namespace {

using testing::FakeAppRuntime;

class EventExtensionTest : public ::testing::Test {
protected:
    // One emit_to delivery: the target label, the event name and the payload.
    struct Sent {
        std::string label;
        std::string event;
        nlohmann::json payload;
    };

    // Prefixes the command with "plugin:event|" and checks that the extension claims it, even when
    // the arguments are malformed. It returns the recorded answer.
    testing::Answer call(std::string_view command, nlohmann::json args, std::string label = "main") {
        auto recorded = testing::make_call(AppHandle{runtime}, "plugin:event|" + std::string{command},
                                           std::move(args), std::move(label));
        EXPECT_TRUE(extension.handle_command(command, recorded.call));
        return *recorded.answer;
    }

    std::shared_ptr<FakeAppRuntime> runtime = std::make_shared<FakeAppRuntime>();
    EventListeners listeners;
    std::vector<Sent> sent;
    // The callback copies the label and event name, because the string_views may not outlive the
    // call.
    EventExtension extension{
        listeners, [this](std::string_view label, std::string_view event, const nlohmann::json& payload) {
            sent.push_back({std::string{label}, std::string{event}, payload});
        }};
};

// listen answers the handler number as the event id. unlisten with eventId 1 removes only main's
// listener, and forget_page removes every listener of that page.
TEST_F(EventExtensionTest, ListenAndUnlistenTrackEachPage) {
    EXPECT_EQ(call("listen", {{"event", "tick"}, {"handler", 1}}).value, 1);
    EXPECT_EQ(call("listen", {{"event", "tick"}, {"handler", 2}}, "pill").value, 2);
    EXPECT_EQ(listeners.listening_webviews("tick"), (std::vector<std::string>{"main", "pill"}));

    EXPECT_EQ(call("unlisten", {{"event", "tick"}, {"eventId", 1}}).value, nullptr);
    EXPECT_EQ(listeners.listening_webviews("tick"), std::vector<std::string>{"pill"});

    listeners.forget_page("pill");
    EXPECT_TRUE(listeners.listening_webviews("tick").empty());
}

// emit_to accepts a target object with a label or a bare label string. A missing payload arrives
// as null.
TEST_F(EventExtensionTest, EmitReachesEveryPageEmitToOneWindow) {
    EXPECT_EQ(call("emit", {{"event", "hello"}, {"payload", {{"n", 1}}}}).value, nullptr);
    ASSERT_EQ(runtime->emitted().size(), 1u);
    EXPECT_EQ(runtime->emitted()[0].name, "hello");
    EXPECT_EQ(runtime->emitted()[0].payload, (nlohmann::json{{"n", 1}}));

    EXPECT_EQ(
        call("emit_to", {{"target", {{"kind", "WebviewWindow"}, {"label", "pill"}}}, {"event", "a"}}).value,
        nullptr);
    EXPECT_EQ(call("emit_to", {{"target", "main"}, {"event", "b"}, {"payload", 5}}).value, nullptr);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].label, "pill");
    EXPECT_EQ(sent[0].payload, nullptr);
    EXPECT_EQ(sent[1].label, "main");
    EXPECT_EQ(sent[1].payload, 5);
}

// Each refusal names the first bad key: a handler of -1 and an empty event name are refused. No
// listener is added and nothing is sent.
TEST_F(EventExtensionTest, MalformedArgumentsAreRefusedWithTheKey) {
    EXPECT_EQ(call("listen", {{"handler", 1}}).error, "missing or invalid argument `event`");
    EXPECT_EQ(call("listen", {{"event", "x"}, {"handler", -1}}).error,
              "missing or invalid argument `handler`");
    EXPECT_EQ(call("listen", {{"event", ""}, {"handler", 1}}).error, "missing or invalid argument `event`");
    EXPECT_EQ(call("unlisten", {{"event", "x"}}).error, "missing or invalid argument `eventId`");
    EXPECT_EQ(call("emit", nlohmann::json::array()).error, "missing or invalid argument `event`");
    EXPECT_EQ(call("emit_to", {{"event", "x"}}).error, "missing or invalid argument `target`");
    EXPECT_TRUE(listeners.listening_webviews("x").empty());
    EXPECT_TRUE(sent.empty());
}

// A command the extension does not know returns false instead of answering with an error.
TEST_F(EventExtensionTest, OtherCommandsAreNotItsOwn) {
    InvokeCall invoke{
        "plugin:event|other", nlohmann::json::object(), AppHandle{runtime}, "main", "main", nullptr};
    EXPECT_FALSE(extension.handle_command("other", invoke));
}

} // namespace
} // namespace trellis
