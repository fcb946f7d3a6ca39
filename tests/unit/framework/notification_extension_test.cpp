/*
 * Tests the notification extension against a fake backend that records what is shown and closed
 * and can be made to fail. Each test builds an app handle over a fake runtime, wraps the backend
 * in the extension and initializes it. It then sends commands through call_command with JSON
 * arguments, as a page would, and compares their values or error texts. The listener the backend
 * keeps lets a test play desktop events (a close, an action) back into the extension. Covered are
 * the Notifier state, the tracking of active notifications, action types and listeners, argument
 * error texts, and the permission and channel commands that answer without the backend.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/facilities/notification_extension.hpp"
#include "unit/framework/facility_fakes.hpp"

namespace {

using trellis::testing::call_command;
using trellis::testing::FakeRuntime;

// Each show is recorded unless failure is set. In that case show returns that text and records
// nothing.
class FakeBackend final : public trellis::NotificationBackend {
public:
    // Keeps the listener the extension hands over, so tests can lock it and call on_closed or
    // on_action as the desktop would.
    std::expected<void, std::string> start(std::weak_ptr<trellis::NotificationEvents> listener) override {
        events = std::move(listener);
        return {};
    }
    std::expected<void, std::string> show(const trellis::ShownNotification& notification) override {
        if (failure) {
            return std::unexpected{*failure};
        }
        shown.push_back(notification);
        return {};
    }
    // Records the id and cannot fail.
    void close(trellis::NotificationId id) override { closed.push_back(id); }

    std::weak_ptr<trellis::NotificationEvents> events;
    std::vector<trellis::ShownNotification> shown;
    std::vector<trellis::NotificationId> closed;
    // While empty, show succeeds.
    std::optional<std::string> failure;
};

class NotificationTest : public ::testing::Test {
protected:
    // Every test relies on initialization succeeding before its first command.
    void SetUp() override { ASSERT_TRUE(extension->initialize(app, nullptr).has_value()); }

    trellis::testing::Answer call(std::string_view command, nlohmann::json args = nlohmann::json::object()) {
        return call_command(*extension, app, command, std::move(args));
    }

    // Members are built in declaration order, which matters here: app is made from runtime, and
    // extension from backend.
    std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>();
    trellis::AppHandle app{runtime};
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::unique_ptr<trellis::Extension> extension = trellis::make_notification_extension(backend);
};

// The extension publishes a Notifier as app state. Empty title and body are accepted, and a
// backend error reaches the caller word for word.
TEST_F(NotificationTest, TheApplicationsNotifierShowsATitleAndABody) {
    const auto notifier = app.try_state<trellis::Notifier>();
    ASSERT_NE(notifier, nullptr);
    EXPECT_TRUE(notifier->show("", "").has_value());
    EXPECT_TRUE(notifier->show("Recording saved", "Notes are ready").has_value());
    ASSERT_EQ(backend->shown.size(), 2U);
    EXPECT_EQ(backend->shown[1].title, "Recording saved");
    EXPECT_EQ(backend->shown[1].body, "Notes are ready");
    EXPECT_TRUE(backend->shown[1].actions.empty());

    backend->failure = "The name org.freedesktop.Notifications was not provided";
    EXPECT_EQ(notifier->show("a", "b"),
              std::unexpected{std::string{"The name org.freedesktop.Notifications was not provided"}});
}

TEST_F(NotificationTest, ActiveNotificationsAreTrackedReplacedAndRemovable) {
    const auto first = call("notify", {{"title", "One"}, {"body", "first"}});
    const auto second = call("show", {{"title", "Two"}});
    ASSERT_TRUE(first.value && second.value);
    EXPECT_NE(*first.value, *second.value);

    // Showing with an existing id replaces that entry and answers the same id, so two entries
    // stay, not three.
    EXPECT_EQ(call("show", {{"title", "One again"}, {"id", *first.value}}).value, *first.value);
    const auto active = call("get_active").value;
    ASSERT_TRUE(active.has_value());
    ASSERT_EQ(active->size(), 2U);
    // A missing body is listed as "" and a missing action type as null.
    EXPECT_EQ((*active)[0],
              (nlohmann::json{
                  {"id", *first.value}, {"title", "One again"}, {"body", ""}, {"actionTypeId", nullptr}}));

    // The unknown id 999 is passed over without error, and only the known id reaches the backend's
    // close.
    EXPECT_EQ(call("remove_active", {{"notifications", {*first.value, 999}}}).value, nlohmann::json(nullptr));
    EXPECT_EQ(backend->closed, std::vector<trellis::NotificationId>{first.value->get<int>()});

    // Dismissed on the desktop.
    backend->events.lock()->on_closed(second.value->get<int>());
    // A close from the desktop removes the entry from the active list.
    EXPECT_EQ(call("get_active").value, nlohmann::json::array());

    backend->failure = "daemon gone";
    EXPECT_EQ(call("notify", {{"title", "x"}}).error, "daemon gone");
    // A failed show adds no entry.
    EXPECT_EQ(call("get_active").value, nlohmann::json::array());
}

TEST_F(NotificationTest, ActionsReachThePagesOnceTheyListen) {
    // An action type must be registered before notify may name it.
    EXPECT_EQ(call("notify", {{"title", "x"}, {"actionTypeId", "meeting"}}).error,
              "unknown notification action type \"meeting\": register it with register_action_types first");

    const nlohmann::json types = {
        {"types",
         {{{"id", "meeting"},
           {"actions",
            {{{"id", "record"}, {"title", "Record"}}, {{"id", "ignore"}, {"title", "Ignore"}}}}}}}};
    EXPECT_EQ(call("register_action_types", types).value, nlohmann::json(nullptr));
    const auto id =
        call("notify", {{"title", "Zoom started"}, {"actionTypeId", "meeting"}}).value->get<int>();
    // The registered actions reach the backend as id/title pairs, in their given order.
    EXPECT_EQ(backend->shown.back().actions,
              (std::vector<trellis::NotificationAction>{{"record", "Record"}, {"ignore", "Ignore"}}));

    backend->events.lock()->on_action(id, "record");
    // An action with no listener registered emits nothing, and it is not kept for later: after the
    // listener is added, two actions lead to one emission.
    EXPECT_TRUE(runtime->emitted().empty());

    // Only "actionPerformed" is accepted, and the refusal is wrapped in the usual invalid-args
    // text.
    EXPECT_EQ(
        call("register_listener", {{"event", "notification"}}).error,
        "invalid args `event` for command `plugin:notification|register_listener`: unknown notification "
        "event \"notification\": only \"actionPerformed\" can be listened for");
    EXPECT_EQ(call("register_listener", {{"event", "actionPerformed"}}).value, nlohmann::json(nullptr));
    backend->events.lock()->on_action(id, "record");
    ASSERT_EQ(runtime->emitted().size(), 1U);
    EXPECT_EQ(runtime->emitted()[0].name, "notification-action-performed");
    EXPECT_EQ(runtime->emitted()[0].payload,
              (nlohmann::json{{"id", id}, {"actionId", "record"}, {"actionTypeId", "meeting"}}));
}

// Element 1 is malformed, and nothing at all is shown: every element is checked before any is
// shown. The error gives the element's index.
TEST_F(NotificationTest, BatchShowsNothingWhenAnyElementIsMalformed) {
    EXPECT_EQ(
        call("batch", {{"notifications", {{{"title", "a"}}, {{"title", 5}}}}}).error,
        "invalid args `notifications` for command `plugin:notification|batch`: element 1: title: expected "
        "a string, found number");
    EXPECT_TRUE(backend->shown.empty());
    const auto ids = call("batch", {{"notifications", {{{"title", "a"}}, {{"title", "b"}}}}}).value;
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(ids->size(), 2U);
}

// Ids must be integers from 0 to 2147483647, so -1 and 1.5 are both refused. Each text names the
// command and the key.
TEST_F(NotificationTest, ArgumentsAreCheckedWithTextsNamingCommandAndKey) {
    const std::vector<std::tuple<std::string, nlohmann::json, std::string>> cases{
        {"notify", nlohmann::json::object(),
         "invalid args `title` for command `plugin:notification|notify`: command plugin:notification|notify "
         "missing required key title"},
        {"notify",
         {{"title", nullptr}},
         "invalid args `title` for command `plugin:notification|notify`: expected a string, found null"},
        {"notify",
         {{"title", "t"}, {"body", 1}},
         "invalid args `body` for command `plugin:notification|notify`: expected a string, found number"},
        {"notify",
         {{"title", "t"}, {"id", -1}},
         "invalid args `id` for command `plugin:notification|notify`: expected a notification id (an integer "
         "from 0 to 2147483647)"},
        {"remove_active",
         {{"notifications", "all"}},
         "invalid args `notifications` for command `plugin:notification|remove_active`: expected an array, "
         "found string"},
        {"cancel",
         {{"notifications", {1.5}}},
         "invalid args `notifications` for command `plugin:notification|cancel`: element 0: id: expected a "
         "notification id (an integer from 0 to 2147483647)"},
        {"register_action_types",
         {{"types", {{{"id", "x"}}}}},
         "invalid args `types` for command `plugin:notification|register_action_types`: element 0: actions: "
         "expected an array of {\"id\", \"title\"} objects"},
    };
    for (const auto& [command, args, error] : cases) {
        EXPECT_EQ(call(command, args).error, error) << command << " " << args.dump();
    }
    EXPECT_TRUE(backend->shown.empty());
}

// Permission is always answered as granted, and the channel commands always fail. get_pending is
// empty, cancel is accepted, and schedule is answered "not handled".
TEST_F(NotificationTest, PermissionIsGrantedAndChannelsAreNotSupported) {
    EXPECT_EQ(call("is_permission_granted").value, true);
    for (const auto* command : {"request_permission", "permission_state", "check_permissions"}) {
        EXPECT_EQ(call(command).value, "granted") << command;
    }
    for (const auto* command : {"create_channel", "delete_channel", "list_channels"}) {
        EXPECT_EQ(call(command).error, "notification channels are not supported on this platform") << command;
    }
    EXPECT_EQ(call("get_pending").value, nlohmann::json::array());
    EXPECT_EQ(call("cancel", {{"notifications", {1}}}).value, nlohmann::json(nullptr));
    EXPECT_EQ(call("schedule").error, "not handled");
}

} // namespace
