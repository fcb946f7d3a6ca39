/*
 * Tests setup_recording_diagnostics on the journal fixture. Setup creates the data folder,
 * registers the Journal state with its file, hands one watchdog body to the runtime's thread
 * starter and adds a browser failure handler for the "main" window. The fixture's setup() uses the
 * test's clock, a sleeper that answers false at once and a thread starter that only stores the
 * body, so a test runs the watchdog itself. Further tests cover a folder that cannot be made, a
 * missing main window, a refused handler, a thread that cannot start, and the kernel version and
 * failure code helpers.
 */
#include <gtest/gtest.h>
#include <system_error>

#include "journal_fixture.hpp"
#include "recording_diagnostics/browser_failure_journal.hpp"
#include "recording_diagnostics/commands.hpp"
#include "recording_diagnostics/journal_lines.hpp"
#include "recording_diagnostics/setup.hpp"
#include "recording_diagnostics/shell_facts.hpp"

namespace varnu::recording_diagnostics {
namespace {

using testing::make_event;
using testing::read_file;
using testing::user_a;
using testing::write_file;

class DiagnosticsSetup : public testing::JournalFixture {
protected:
    // Setup on the test's clock; the watchdog's thread is kept, not started.
    std::expected<void, std::string> setup() {
        return setup_recording_diagnostics(
            app, DiagnosticsRuntime{.clock = [this] { return now.load(); },
                                    .sleep = [](std::stop_token, std::chrono::milliseconds) { return false; },
                                    .start_thread =
                                        [this](WatchdogBody body) {
                                            // The body is kept for the test to run; the empty
                                            // jthread returned is not joinable, so destroying it
                                            // does nothing.
                                            watchdog_bodies.push_back(std::move(body));
                                            return std::jthread{};
                                        }});
    }

    // Files are visited in whatever order the directory gives, so positions in the result follow
    // write order only within a single file.
    std::vector<Entry> lines() {
        std::vector<Entry> all;
        for (const auto& file : std::filesystem::directory_iterator{folder}) {
            for (auto& entry : parse_journal_lines(read_file(file.path()))) {
                all.push_back(std::move(entry));
            }
        }
        return all;
    }

    using WatchdogBody = std::function<void(std::stop_token)>;
    // One body for each call setup makes to start_thread, in order.
    std::vector<WatchdogBody> watchdog_bodies;
};

TEST_F(DiagnosticsSetup, RegistersTheJournalStartsTheWatchdogAndWatchesTheMainBrowser) {
    // The clock's 1234 appears both in the journal's file name and as its first heartbeat time.
    now = 1234;
    ASSERT_TRUE(setup());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    const auto journal = app.try_state<Journal>();
    ASSERT_TRUE(journal);
    {
        const auto state = journal->lock();
        // The name is "journal-", the process id, a dash, then the setup time in ms.
        EXPECT_EQ((*state)->journal_path,
                  folder / ("journal-" + std::to_string(current_process_id()) + "-1234.jsonl"));
        EXPECT_EQ((*state)->last_heartbeat_ms, 1234U);
        EXPECT_FALSE((*state)->current_entry);
    }
    ASSERT_EQ(watchdog_bodies.size(), 1U);
    watchdog_bodies.front()({}); // the test's sleeper ends it at once

    ASSERT_EQ(runtime->failure_handlers.size(), 1U);
    EXPECT_EQ(runtime->failure_handlers.front().first, "main");
    fail_browser("main", trellis::BrowserFailureKind::crashed); // no recording: nothing written
    ASSERT_TRUE(recording_diagnostics_append(app, "main", user_a, make_event(1, "start")));
    // Once a recording has started, each failure writes a webview_process_failed line, so the file
    // holds the start and three failure lines; crashed and exceeded_memory_limit give code 1 and
    // unresponsive gives 2.
    fail_browser("main", trellis::BrowserFailureKind::crashed);
    fail_browser("main", trellis::BrowserFailureKind::unresponsive);
    fail_browser("main", trellis::BrowserFailureKind::exceeded_memory_limit);

    const auto written = lines();
    ASSERT_EQ(written.size(), 4U);
    EXPECT_EQ(written[1].event.kind, "webview_process_failed");
    EXPECT_EQ(written[1].event.code, 1);
    EXPECT_EQ(written[2].event.code, 2);
    EXPECT_EQ(written[3].event.code, 1);
}

TEST_F(DiagnosticsSetup, AnswersTheFoldersErrorAndSetsUpNothingElse) {
    // A plain file named "data" where the data folder belongs makes creating the folder fail.
    write_file(temp.path() / "data", "a file where a folder belongs");
    const auto answer = setup();
    ASSERT_FALSE(answer);
    EXPECT_FALSE(answer.error().empty());
    EXPECT_FALSE(app.try_state<Journal>());
    EXPECT_TRUE(watchdog_bodies.empty());
    EXPECT_TRUE(runtime->failure_handlers.empty());
    // Without the Journal state a "main" append reports the journal unavailable, while "pill" gets
    // the invalid context refusal instead.
    EXPECT_EQ(recording_diagnostics_append(app, "main", user_a, make_event(1, "start")),
              std::unexpected{std::string{"Journal unavailable"}});
    EXPECT_EQ(recording_diagnostics_append(app, "pill", user_a, make_event(1, "start")),
              std::unexpected{std::string{"Invalid diagnostic context"}});
}

TEST_F(DiagnosticsSetup, SucceedsWithoutAMainWindow) {
    // With no "main" window, setup still registers the journal and the watchdog but adds no
    // failure handler.
    runtime->windows.erase("main");
    ASSERT_TRUE(setup());
    EXPECT_TRUE(app.try_state<Journal>());
    EXPECT_EQ(watchdog_bodies.size(), 1U);
    EXPECT_TRUE(runtime->failure_handlers.empty());
}

TEST_F(DiagnosticsSetup, TheWatchdogAndTheHandlerLeaveTheApplicationFreeAndTheWatchdogStopsAtOnce) {
    // The watchdog thread and the handler must hold the application only weakly: the runtime's
    // owner count is the same after setup as before it.
    const auto owners = runtime.use_count();
    ASSERT_TRUE(setup_recording_diagnostics(app)); // the process's own thread, 30 s between checks
    EXPECT_EQ(runtime.use_count(), owners);
    ASSERT_EQ(runtime->failure_handlers.size(), 1U);

    const auto began = std::chrono::steady_clock::now();
    // The real sleeper has to wake on the stop request instead of finishing its 30 s pause, so
    // stopping returns well within 5 s.
    stop_heartbeat_watchdog(app);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds{5});
    stop_heartbeat_watchdog(app); // a second stop finds nothing left to do
}

// add_browser_failure_handler always fails here, to show that a refused handler does not fail
// setup.
class RefusingFailureHandlers : public trellis::testing::FakeAppRuntime {
public:
    std::expected<void, std::string> add_browser_failure_handler(std::string_view,
                                                                 trellis::BrowserFailureHandler) override {
        return std::unexpected{std::string{"no browser"}};
    }
};

TEST_F(DiagnosticsSetup, AHandlerThatCannotBeAddedIsReportedOnTheErrorStreamOnly) {
    auto refusing = std::make_shared<RefusingFailureHandlers>();
    refusing->data_dir = temp.path() / "data";
    ::testing::internal::CaptureStderr();
    const auto answer = setup_recording_diagnostics(
        trellis::AppHandle{refusing},
        DiagnosticsRuntime{
            .clock = unix_millis_now,
            .sleep = [](std::stop_token, std::chrono::milliseconds) { return false; },
            .start_thread = [](std::function<void(std::stop_token)>) { return std::jthread{}; }});
    // The refusal is reported as one line on stderr only; setup still succeeds and the Journal
    // state is registered.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[recording-diagnostics] crash handler registration failed\n");
    EXPECT_TRUE(answer);
    EXPECT_TRUE(refusing->state().try_get<Journal>());
}

TEST_F(DiagnosticsSetup, AWatchdogThreadThatCannotStartStopsTheProgram) {
    // EXPECT_EXIT runs the block in a child process; when start_thread throws system_error, setup
    // ends that process with exit code 101 and "failed to spawn thread" on stderr.
    EXPECT_EXIT(
        {
            (void)setup_recording_diagnostics(
                app,
                DiagnosticsRuntime{.clock = unix_millis_now,
                                   .sleep = sleep_unless_stopped,
                                   .start_thread = [](std::function<void(std::stop_token)>) -> std::jthread {
                                       throw std::system_error{
                                           std::make_error_code(std::errc::resource_unavailable_try_again)};
                                   }});
        },
        ::testing::ExitedWithCode(101), "failed to spawn thread");
}

// The first three dot-separated numbers of the release are kept, missing ones become 0 and leading
// zeros are dropped ("6.08-rc1" gives "6.8.0"); a release that does not start with a number gives
// "unknown".
TEST(ShellFacts, OsVersionIsTheKernelReleasesThreeNumbers) {
    EXPECT_EQ(os_version_from_release("6.1.0-13-amd64"), "6.1.0");
    EXPECT_EQ(os_version_from_release("5.15.153.1-microsoft-standard-WSL2"), "5.15.153");
    EXPECT_EQ(os_version_from_release("6.8"), "6.8.0");
    EXPECT_EQ(os_version_from_release("6.08-rc1"), "6.8.0");
    EXPECT_EQ(os_version_from_release("linux"), "unknown");
    // The release of the kernel running the test must parse.
    EXPECT_NE(os_version(), "unknown");
}

TEST(ShellFacts, BrowserFailuresMapToTheirCodes) {
    // crashed, exceeded_memory_limit and terminated_by_api share code 1; only unresponsive gives
    // 2.
    EXPECT_EQ(browser_failure_code(trellis::BrowserFailureKind::crashed), 1);
    EXPECT_EQ(browser_failure_code(trellis::BrowserFailureKind::exceeded_memory_limit), 1);
    EXPECT_EQ(browser_failure_code(trellis::BrowserFailureKind::terminated_by_api), 1);
    EXPECT_EQ(browser_failure_code(trellis::BrowserFailureKind::unresponsive), 2);
}

} // namespace
} // namespace varnu::recording_diagnostics
