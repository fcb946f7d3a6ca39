/*
 * Tests heartbeat_watchdog and record_native_event against a registered Journal on the fixture's
 * fake clock. run_rounds drives the watchdog with a sleeper that records each pause and moves the
 * clock on by it, then answers false after the given number of rounds so the watchdog returns.
 * Entries are appended through recording_diagnostics_append for the "main" window, and
 * missing_lines reads back only a user's heartbeat_missing lines. The tests pin the 30 s pause, a
 * report after more than 120 s of silence, at most one report per start, and how the watchdog
 * behaves on a poisoned lock or with nothing to watch.
 */
#include <gtest/gtest.h>
#include <stdexcept>

#include "journal_fixture.hpp"
#include "recording_diagnostics/commands.hpp"
#include "recording_diagnostics/heartbeat_watchdog.hpp"
#include "recording_diagnostics/journal_lines.hpp"
#include "recording_diagnostics/native_event.hpp"

namespace varnu::recording_diagnostics {
namespace {

using testing::make_event;
using testing::read_file;
using testing::user_a;
using testing::user_b;

class HeartbeatWatchdog : public testing::JournalFixture {
protected:
    std::shared_ptr<Journal> journal = register_journal();

    // Runs the watchdog for `rounds` rounds; each pause moves the fake clock on by the pause.
    void run_rounds(int rounds) {
        // The sleeper runs before every check, so with rounds = 2 the calls answer true, true,
        // false: three pauses but only two checks, and the last pause leaves the clock where it
        // was.
        heartbeat_watchdog(app.weak(), [this, rounds](std::chrono::milliseconds pause) mutable {
            pauses.push_back(pause);
            if (rounds-- == 0) {
                return false;
            }
            now += static_cast<std::uint64_t>(pause.count());
            return true;
        });
    }

    void append(Event event, const char* user_id = user_a) {
        ASSERT_TRUE(recording_diagnostics_append(app, "main", user_id, std::move(event)));
    }

    std::vector<Entry> missing_lines(const char* user_id = user_a) {
        std::vector<Entry> found;
        for (auto& entry : parse_journal_lines(read_file(user_file(user_id)))) {
            if (entry.event.kind == "heartbeat_missing") {
                found.push_back(std::move(entry));
            }
        }
        return found;
    }

    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(HeartbeatWatchdog, PausesThirtySecondsBeforeEveryCheck) {
    run_rounds(2);
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>(3, std::chrono::seconds{30})));
}

TEST_F(HeartbeatWatchdog, ReportsASilenceOfMoreThanTwoMinutesOncePerStart) {
    auto start = make_event(1, "start");
    start.chunks = 4;
    append(start);
    (*journal->lock())->last_heartbeat_ms = now;

    // A report needs strictly more than 120000 ms of silence.
    now += 120000 - 30000; // the next check finds exactly 120000 ms: no report
    run_rounds(1);
    EXPECT_TRUE(missing_lines().empty());
    // Setting the clock back 29999 ms lets the next round's 30000 ms pause add only 1 ms in total.
    now += 1 - 30000;
    run_rounds(1); // 120001 ms
    const auto lines = missing_lines();
    ASSERT_EQ(lines.size(), 1U);
    // The report takes the current recording's id and chunks from the start entry, the check's
    // time as its at, and no code.
    EXPECT_EQ(lines[0].event.at, now.load());
    EXPECT_EQ(lines[0].event.code, std::nullopt);
    EXPECT_EQ(lines[0].event.chunks, 4U);
    EXPECT_EQ(lines[0].event.recording_id, testing::recording_1);

    // Ten minutes of silence, heartbeats that resume and stop again: still one line.
    run_rounds(20);
    // A heartbeat alone does not re-arm the report: ten more rounds, 300 s past it, add no line.
    append(make_event(2, "heartbeat"));
    run_rounds(10);
    EXPECT_EQ(missing_lines().size(), 1U);

    append(make_event(3, "start")); // arms it again
    run_rounds(5);
    EXPECT_EQ(missing_lines().size(), 2U);
}

TEST_F(HeartbeatWatchdog, StaysQuietWithoutARecordingOrWhileTheClockIsBehind) {
    run_rounds(10);
    // With no recording in progress the report is never armed, however long the silence.
    EXPECT_FALSE((*journal->lock())->heartbeat_missing_reported);

    append(make_event(1, "start"));
    (*journal->lock())->last_heartbeat_ms = now + 60000; // the clock was set back
    run_rounds(5);                                       // 150 s later the silence is only 90 s
    EXPECT_TRUE(missing_lines().empty());
    // Seven rounds make 210 s, and with the 60 s lead the silence is 150 s, which is reported; at
    // six rounds it was exactly 120 s.
    run_rounds(2);
    EXPECT_EQ(missing_lines().size(), 1U);
}

TEST_F(HeartbeatWatchdog, KeepsSleepingOnAPoisonedLock) {
    append(make_event(1, "start"));
    // The guard is still held when the exception leaves the block, which leaves the lock poisoned.
    try {
        auto state = journal->lock();
        throw std::runtime_error{"a holder fails"};
    } catch (const std::runtime_error&) {
    }
    run_rounds(10);
    // Every check fails to take the lock, yet the watchdog keeps sleeping: ten rounds give eleven
    // pauses and no report.
    EXPECT_EQ(pauses.size(), 11U);
    EXPECT_TRUE(missing_lines().empty());
}

// With no Journal state or with the application already destroyed, the watchdog ends after its
// first sleep; only the missing state writes a line to stderr.
TEST(HeartbeatWatchdogWithNothingToWatch, EndsAtItsFirstCheck) {
    struct Case {
        const char* what;
        bool application_gone;
        std::string error_line;
    };
    const std::vector<Case> cases{
        {"no Journal", false, "[recording-diagnostics] heartbeat watchdog stopped: no Journal state\n"},
        {"the application gone", true, ""},
    };
    for (const auto& c : cases) {
        auto runtime = std::make_shared<trellis::testing::FakeAppRuntime>();
        const auto weak_app = trellis::AppHandle{runtime}.weak();
        if (c.application_gone) {
            // Dropping the last shared owner leaves weak_app expired before the watchdog runs.
            runtime.reset();
        }
        int sleeps = 0;
        ::testing::internal::CaptureStderr();
        heartbeat_watchdog(weak_app, [&sleeps](std::chrono::milliseconds) {
            ++sleeps;
            return true;
        });
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.error_line) << c.what;
        EXPECT_EQ(sleeps, 1) << c.what;
    }
}

TEST_F(HeartbeatWatchdog, NativeEventsCopyTheRecordingInProgress) {
    auto start = make_event(1, "start");
    start.code = 9;
    append(start);
    auto update = make_event(2, "focus");
    update.chunks = 8;
    append(update);
    now = 777;
    // A native event copies the user's current entry and replaces its event's at with the clock's
    // time and its kind and code with the ones given.
    record_native_event(app, "webview_process_failed", 1);
    record_native_event(app, "heartbeat_missing", std::nullopt);

    const auto lines = parse_journal_lines(read_file(user_file(user_a)));
    ASSERT_EQ(lines.size(), 4U);
    // The expected line is the current entry with only at, kind and code replaced, so the start's
    // code 9 becomes 1.
    auto expected = *(*journal->lock())->current_entry;
    expected.event.at = 777;
    expected.event.kind = "webview_process_failed";
    expected.event.code = 1;
    EXPECT_EQ(lines[2], expected);
    EXPECT_EQ(lines[3].event.code, std::nullopt);

    // After a detach there is no current recording, so the native event writes nothing and the
    // file keeps four lines.
    ASSERT_TRUE(recording_diagnostics_detach(app, "main", user_a));
    record_native_event(app, "heartbeat_missing", std::nullopt);
    EXPECT_EQ(parse_journal_lines(read_file(user_file(user_a))).size(), 4U);
}

} // namespace
} // namespace varnu::recording_diagnostics
