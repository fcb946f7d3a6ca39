/*
 * Integration tests that load fixture pages from local HTTP servers into the application and check
 * what the pages find out about the bridge. FixtureCommands answers the page's commands, some of
 * them on pool workers, and keeps the JSON the page sends with "report", whose arrival ends the
 * run with exit code 0. NavigationRecorder logs every navigation the hooks see and ends the run on
 * the one its predicate picks. Each test fills a Builder, runs it with a context pointed at one
 * fixture page, then checks the exit code and the report or the recorded navigations.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include <glib.h>

#include "framework/glib/gobject_ptr.hpp"
#include "framework/runtime/builder.hpp"
#include "local_http_server.hpp"
#include "support/temp_directory.hpp"
#include "test_application.hpp"

namespace trellis {
namespace {

// Every test server serves this one folder, so the local, foreign and remote pages all come from
// the same files.
const std::filesystem::path fixtures = TRELLIS_BRIDGE_FIXTURES;

// The application's commands for the fixture page; the page reports its findings with "report".
class FixtureCommands {
public:
    // Returns false for any name it does not know, which the page then sees as "Command … not
    // found"; true means the call was claimed, whether or not it was answered.
    bool handle(InvokeCall& call) {
        const auto& name = call.command();
        if (name == "echo") {
            const auto* json = std::get_if<nlohmann::json>(&call.args());
            // When the arguments arrive as bytes instead of JSON, the answer is a marker naming
            // the wrong kind, so the page can tell which form it sent.
            std::move(call).resolve(json ? *json : nlohmann::json{"bytes"});
        } else if (name == "echo_bytes") {
            const auto* bytes = std::get_if<Bytes>(&call.args());
            std::move(call).resolve(bytes ? nlohmann::json(*bytes) : nlohmann::json{"json"});
        } else if (name == "answer_from_worker") {
            // The handle is copied first because `call` is moved into the task and cannot be used
            // once the lambda is built.
            const auto app = call.app(); // the call moves into the task
            app.spawn([call = std::move(call), main = m_main_thread]() mutable {
                // `main` is the id of the thread that built FixtureCommands, so this resolves true
                // only when the pool runs the task on another thread.
                std::move(call).resolve(std::this_thread::get_id() != main);
            });
        } else if (name == "emit_from_worker") {
            // A missing "count" gives zero events; arguments that are bytes make std::get throw.
            const auto count = std::get<nlohmann::json>(call.args()).value("count", 0);
            const auto app = call.app();
            app.spawn([call = std::move(call), count]() mutable {
                for (int index = 0; index < count; ++index) {
                    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the page reads
                    // 9007199254740992; the expected events in the first test check exactly that
                    // rounding.
                    call.app().emit("native-event", {{"index", index}, {"big", 9007199254740993ULL}});
                }
                // "native-done" follows every "native-event" and comes before the answer, so the
                // page knows the stream is complete when the call resolves.
                call.app().emit("native-done", nullptr);
                std::move(call).resolve(nullptr);
            });
        } else if (name == "drop_call") {
            // Claimed and never answered: the call ends here, unanswered.
        } else if (name == "drop_call_on_worker") {
            const auto app = call.app();
            // The call is moved into a task that does nothing, so it is destroyed on a worker
            // unanswered; the page expects "ended without an answer" for it.
            app.spawn([call = std::move(call)] {});
        } else if (name == "hold_workers") {
            // More than the pool has workers: each one takes a holder, so nothing queued behind them runs.
            for (int index = 0; index < 1024; ++index) {
                // Each task holds its own copy of the shared future and blocks until
                // "release_workers" sets the promise, or for at most 30 seconds.
                call.app().spawn(
                    [release = m_release_workers] { release.wait_for(std::chrono::seconds{30}); });
            }
            std::move(call).resolve(nullptr);
        } else if (name == "release_workers") {
            m_release.set_value();
            std::move(call).resolve(nullptr);
        } else if (name == "late_call") {
            // Set only if the page that was left still manages to run this command; the second
            // test expects it to stay false.
            late_call_ran = true;
            std::move(call).resolve(nullptr);
        } else if (name == "late_call_ran") {
            std::move(call).resolve(late_call_ran.load());
        } else if (name == "record_me") {
            // Any call that reaches this handler proves the ACL let a foreign or remote page
            // through; the tests expect it never to be set.
            foreign_call_arrived = true;
            std::move(call).resolve(nullptr);
        } else if (name == "report") {
            report = std::get<nlohmann::json>(call.args());
            std::move(call).resolve(nullptr);
            // Exit is requested only after the answer is sent, so the page gets its reply and the
            // run ends with code 0.
            call.app().request_exit(0);
        } else {
            return false;
        }
        return true;
    }

    nlohmann::json report;
    std::atomic<bool> foreign_call_arrived{false};
    std::atomic<bool> late_call_ran{false};

private:
    // Captured while the test thread builds the object, which is the thread the application's main
    // loop runs on.
    std::thread::id m_main_thread = std::this_thread::get_id();
    std::promise<void> m_release;
    // Must stay declared after m_release: members are built in declaration order, and this
    // initialiser reads the promise.
    std::shared_future<void> m_release_workers = m_release.get_future().share();
};

// Records the navigations the hooks see and refuses those `stop_at` picks, ending the application there.
class NavigationRecorder final : public Extension {
public:
    // `seen` is kept by reference, so the vector must outlive the application run; the tests
    // declare it before the Builder.
    explicit NavigationRecorder(std::function<bool(const NavigationRequest&)> stop_at,
                                std::vector<NavigationRequest>& seen)
        : m_stop_at{std::move(stop_at)}, m_seen{seen} {}

    std::string_view name() const override { return "test-navigation"; }
    std::expected<void, std::string> initialize(const AppHandle& app, const nlohmann::json&) override {
        m_app.emplace(app);
        return {};
    }
    // Every request is recorded, the refused one included, so `seen.back()` is the navigation that
    // ended the run.
    bool on_navigation(const NavigationRequest& request) override {
        m_seen.push_back(request);
        if (!m_stop_at(request)) {
            return true;
        }
        // Refusing the navigation and asking for exit code 0 is how a test marks that the awaited
        // navigation arrived.
        m_app->request_exit(0);
        return false;
    }

private:
    std::function<bool(const NavigationRequest&)> m_stop_at;
    std::vector<NavigationRequest>& m_seen;
    std::optional<AppHandle> m_app;
};

// Keeps only a copy of the first configured window, pointed at `page`; any other windows are
// dropped, and the configuration must have at least one.
ApplicationContext context_loading(const std::string& local_origin, PageLocation page) {
    auto context = testing::context_served_from(local_origin);
    auto main = context.config.app.windows.front();
    main.url = std::move(page);
    context.config.app.windows = {main};
    return context;
}

// Percent-decodes the text with glib; when glib returns null the result is an empty string, which
// JSON parsing then rejects.
std::string unescape(std::string_view text) {
    const glib::GCharPtr plain{g_uri_unescape_string(std::string{text}.c_str(), nullptr)};
    return plain ? plain.get() : "";
}

TEST(BridgeIntegration, ALocalPageUsesTheBridgeAndAForeignFrameCannot) {
    // Two servers over the same files give the page and its frame separate origins, so the frame
    // is foreign to the page.
    testing::LocalHttpServer local{fixtures};
    testing::LocalHttpServer foreign{fixtures};
    FixtureCommands commands;

    Builder builder;
    builder.invoke_handler([&](InvokeCall& call) { return commands.handle(call); });
    const int exit_code = testing::run_test_application(
        context_loading(local.origin(),
                        FrontendPath{"/index.html?frame=" + foreign.origin() + "/frame.html"}),
        std::move(builder).parts());

    ASSERT_EQ(exit_code, 0) << "the page did not report in time";
    const auto& report = commands.report;
    ASSERT_FALSE(report.contains("failed")) << report.dump();
    EXPECT_EQ(report["json"], (nlohmann::json{{"ok",
                                               {{"text", "héllo"},
                                                {"list", {1, 2.5, nullptr, true}},
                                                {"nested", {{"a", nlohmann::json::object()}}}}}}));
    EXPECT_EQ(report["noArgs"], (nlohmann::json{{"ok", nlohmann::json::object()}}));
    EXPECT_EQ(report["bytes"], (nlohmann::json{{"ok", {0, 1, 2, 255}}}));
    EXPECT_EQ(report["arrayBuffer"], (nlohmann::json{{"ok", {7, 8}}}));
    EXPECT_EQ(report["notFound"], (nlohmann::json{{"err", "Command nope not found"}}));
    EXPECT_EQ(report["oddNames"], (nlohmann::json{{{"err", "Command  not found"}},
                                                  {{"err", "Command . not found"}},
                                                  {{"err", "Command .. not found"}},
                                                  {{"err", "Command a/../b not found"}},
                                                  {{"err", "Command %2e not found"}}}));
    EXPECT_EQ(report["largeEchoed"], true);
    EXPECT_EQ(report["largeStringsEchoed"], (nlohmann::json{true, true}));
    EXPECT_EQ(report["largeMalformed"]["status"], 400);
    EXPECT_TRUE(report["largeMalformed"]["answer"]["err"].get<std::string>().starts_with(
        "malformed bridge message: "))
        << report["largeMalformed"].dump();
    EXPECT_EQ(report["rawNul"],
              (nlohmann::json{
                  {"status", 400},
                  {"answer",
                   {{"err", "malformed bridge message: parse error at line 1, column 18: raw NUL byte"}}}}));
    EXPECT_EQ(report["aclRefused"],
              (nlohmann::json{{"err", "Command plugin:window|set_title not allowed by ACL"}}));
    EXPECT_EQ(report["unregistered"],
              (nlohmann::json{
                  {"err", "Command plugin:tray|new is not available: the tray facility is not registered"}}));
    EXPECT_EQ(report["tooDeep"],
              (nlohmann::json{{"err", "malformed bridge message: JSON nested deeper than 128 levels"}}));
    EXPECT_EQ(report["worker"], (nlohmann::json{{"ok", true}}));
    EXPECT_EQ(report["dropped"], (nlohmann::json{{"err", "Command drop_call ended without an answer"}}));
    EXPECT_EQ(report["droppedOnWorker"],
              (nlohmann::json{{"err", "Command drop_call_on_worker ended without an answer"}}));
    EXPECT_EQ(report["tooLarge"], (nlohmann::json{{"err", "payload too large: the limit is 64 MiB"}}));
    // The page asked for three events; each payload's "big" shows the 2^53 + 1 rounding described
    // in the worker task.
    const nlohmann::json events = {
        {{"event", "native-event"}, {"payload", {{"index", 0}, {"big", 9007199254740992.0}}}},
        {{"event", "native-event"}, {"payload", {{"index", 1}, {"big", 9007199254740992.0}}}},
        {{"event", "native-event"}, {"payload", {{"index", 2}, {"big", 9007199254740992.0}}}},
    };
    EXPECT_EQ(report["events"], events);
    // The count stays at three after the page stops listening, so no events reached it once it had
    // unlistened.
    EXPECT_EQ(report["eventsAfterUnlisten"], 3);
    EXPECT_EQ(report["pageEvent"], (nlohmann::json{{"from", "page"}}));
    // The foreign frame has no page API, and its attempt to call one left an error.
    EXPECT_EQ(report["frame"]["hasPageApi"], false);
    EXPECT_TRUE(report["frame"].contains("error")) << report["frame"].dump();
    EXPECT_FALSE(commands.foreign_call_arrived);
}

TEST(BridgeIntegration, ACallOfAPageThatWasLeftDoesNotRun) {
    testing::LocalHttpServer local{fixtures};
    FixtureCommands commands;

    Builder builder;
    builder.invoke_handler([&](InvokeCall& call) { return commands.handle(call); });
    const int exit_code = testing::run_test_application(
        context_loading(local.origin(), FrontendPath{"/left.html"}), std::move(builder).parts());

    ASSERT_EQ(exit_code, 0) << "the page did not report in time";
    // "left.html" sends "late_call" and leaves; the call must not run after the page is gone.
    EXPECT_EQ(commands.report, (nlohmann::json{{"lateCallRan", false}}));
}

TEST(BridgeIntegration, ARemotePageIsRefusedEveryCommand) {
    testing::LocalHttpServer local{fixtures};
    testing::LocalHttpServer remote{fixtures};
    FixtureCommands commands;
    std::vector<NavigationRequest> seen;
    const auto report_address = local.origin() + "/report";
    // The remote page cannot use the bridge for its report, so it navigates to `report_address`
    // with the results in the query string, and the recorder stops there.
    const auto page = Url::parse(remote.origin() + "/remote.html?report=" + report_address).value();

    Builder builder;
    builder
        .extension(std::make_unique<NavigationRecorder>(
            [&](const NavigationRequest& request) { return request.url.starts_with(report_address); }, seen))
        .invoke_handler([&](InvokeCall& call) { return commands.handle(call); });
    const int exit_code = testing::run_test_application(context_loading(local.origin(), WebAddress{page}),
                                                        std::move(builder).parts());

    ASSERT_EQ(exit_code, 0) << "the page did not report in time";
    ASSERT_FALSE(seen.empty());
    const auto& last = seen.back().url;
    // The report is the percent-encoded JSON after the first '?'; with no '?', find gives npos,
    // npos + 1 wraps to 0, and the whole URL is parsed.
    const auto report = nlohmann::json::parse(unescape(last.substr(last.find('?') + 1)));
    EXPECT_EQ(report["hasPageApi"], true);
    // Application commands, facility commands, malformed bodies and oversized bodies are all
    // refused by the ACL alike, before anything reads the body.
    EXPECT_EQ(report["application"], (nlohmann::json{{"err", "Command record_me not allowed by ACL"}}));
    EXPECT_EQ(report["facility"],
              (nlohmann::json{{"err", "Command plugin:event|listen not allowed by ACL"}}));
    EXPECT_EQ(report["malformedBody"], (nlohmann::json{{"err", "Command record_me not allowed by ACL"}}));
    EXPECT_EQ(report["oversizedBody"], (nlohmann::json{{"err", "Command record_me not allowed by ACL"}}));
    EXPECT_FALSE(commands.foreign_call_arrived);
}

TEST(BridgeIntegration, ALinkToAnotherHostIsCancelledInThePageAndPutToTheHooks) {
    const testing::TempDirectory folder;
    const auto log = folder.path() / "links.log";
    testing::LocalHttpServer local{fixtures};
    // This server also writes a log to `log`, and counts the connections it accepts.
    testing::LocalHttpServer outside{fixtures, log};
    std::vector<NavigationRequest> seen;
    // Same server, but "localhost" is not among the page's link hosts.
    const auto outside_link = "http://localhost:" + std::to_string(outside.port()) + "/outside.html";

    Builder builder;
    builder
        .extension(std::make_unique<NavigationRecorder>(
            [](const NavigationRequest& request) { return request.host == "localhost"; }, seen))
        .page_link_hosts({"127.0.0.1"});
    const int exit_code = testing::run_test_application(
        context_loading(local.origin(), FrontendPath{"/links.html?outside=" + outside_link}),
        std::move(builder).parts());

    ASSERT_EQ(exit_code, 0) << "the link never reached the hooks";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().url, outside_link);
    EXPECT_EQ(seen.back().scheme, "http");
    EXPECT_EQ(seen.back().window_label, "main");
    // One connection means the cancelled link never fetched "outside.html".
    EXPECT_EQ(outside.connections(), 1) << "only the test's own readiness probe may have connected";
}

} // namespace
} // namespace trellis
