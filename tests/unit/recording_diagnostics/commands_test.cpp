/*
 * Tests the recording diagnostics commands (append, read, clear, enable and detach) against a
 * temporary journal folder and a fake runtime from JournalFixture. The runtime supplies the
 * windows, the data directory and the clock `now`. Every command first requires the caller window
 * "main" and a user id in hyphenated UUID text. The commands then work on shared journal state
 * behind a lock, which holds the recording in progress and the heartbeat fields. Per-user journal
 * files, and a per-user marker file whose presence turns that user's writing off, are checked on
 * disk: what each command writes, deletes and answers, file modes, and seven-day expiry.
 */
#include <cerrno>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

#include "journal_fixture.hpp"
#include "recording_diagnostics/commands.hpp"
#include "recording_diagnostics/journal_lines.hpp"
#include "recording_diagnostics/journal_writer.hpp"
#include "recording_diagnostics/serialize.hpp"
#include "recording_diagnostics/shell_facts.hpp"

namespace varnu::recording_diagnostics {
namespace {

using testing::make_entry;
using testing::make_event;
using testing::mode_of;
using testing::read_file;
using testing::recording_1;
using testing::recording_2;
using testing::set_modified;
using testing::user_a;
using testing::user_b;
using testing::write_file;

// 24 × 60 × 60 × 1000 milliseconds.
constexpr std::uint64_t day_ms = 86400000;

class DiagnosticsCommands : public testing::JournalFixture {
protected:
    // The state the commands share; tests open its lock directly to check the recording in
    // progress and the heartbeat fields.
    std::shared_ptr<Journal> journal = register_journal();

    std::expected<void, std::string> append(Event event, const char* user_id = user_a,
                                            std::string_view window = "main") {
        return recording_diagnostics_append(app, window, user_id, std::move(event));
    }

    std::vector<Entry> lines_of(const char* user_id) {
        return parse_journal_lines(read_file(user_file(user_id)));
    }

    // Dereferences the lock result without checking it, so it must not be called after poison().
    std::optional<Entry> current_entry() { return (*journal->lock())->current_entry; }

    // The clock lambda reads `now` when the read runs, so tests may set `now` first. A failure is
    // reported and turned into an empty list, so later size checks still run.
    std::vector<Entry> read(const char* user_id = user_a) {
        auto entries = read_journal_entries(app, "main", user_id, [this] { return now.load(); });
        EXPECT_TRUE(entries) << entries.error();
        return entries.value_or(std::vector<Entry>{});
    }

    // Throwing while the lock guard is alive leaves the lock poisoned, and every later lock() is
    // falsy. The ASSERT leaves only this helper on failure.
    void poison() {
        try {
            auto state = journal->lock();
            throw std::runtime_error{"a holder fails"};
        } catch (const std::runtime_error&) {
        }
        ASSERT_FALSE(journal->lock());
    }
};

// Window labels compare case-sensitively. Braced, unhyphenated, misplaced-hyphen, non-hex and
// path-like ids are all refused with one message by all five commands. The folder stays empty, so
// validation comes before any file access.
TEST_F(DiagnosticsCommands, RefuseACallerOtherThanMainOrAUserIdThatIsNotUuidText) {
    const std::vector<std::pair<std::string_view, std::string_view>> callers{
        {"pill", user_a},
        {"Main", user_a},
        {"main", "{0b7e4a52-1c3d-4f5e-8a9b-0c1d2e3f4a5b}"},
        {"main", "0b7e4a521c3d4f5e8a9b0c1d2e3f4a5b"},
        {"main", "0b7e4a52-1c3d-4f5e-8a9b0-c1d2e3f4a5b"},
        {"main", "0b7e4a52-1c3d-4f5e-8a9b-0c1d2e3f4a5g"},
        {"main", "../../../../etc/passwd"},
    };
    for (const auto& [window, user_id] : callers) {
        const std::string expected{"Invalid diagnostic context"};
        EXPECT_EQ(recording_diagnostics_append(app, window, user_id, make_event(1, "start")),
                  std::unexpected{expected});
        EXPECT_EQ(recording_diagnostics_read(app, window, user_id), std::unexpected{expected});
        EXPECT_EQ(recording_diagnostics_clear(app, window, user_id), std::unexpected{expected});
        EXPECT_EQ(recording_diagnostics_enable(app, window, user_id), std::unexpected{expected});
        EXPECT_EQ(recording_diagnostics_detach(app, window, user_id), std::unexpected{expected});
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// An event that is bad in both recording id and kind gets the context error, so the id is checked
// first. Kinds compare exactly, and some known incident kinds are refused from the caller.
TEST_F(DiagnosticsCommands, AppendChecksTheRecordingIdBeforeTheKind) {
    EXPECT_EQ(append(make_event(1, "nonsense", "not-a-uuid")),
              std::unexpected{std::string{"Invalid diagnostic context"}});
    for (const auto* kind :
         {"Start", "heartbeat_missing", "webview_process_failed", "unclean_exit", "start "}) {
        EXPECT_EQ(append(make_event(1, kind)), std::unexpected{std::string{"Invalid diagnostic event"}})
            << kind;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// The caller's process_id and pill_visible are overwritten. The process id becomes this process's,
// and pill visibility is read from the pill window, or left empty when that window is gone. code
// passes through unchanged. The entry is also stamped with the user, window, shell and runtime
// versions, process and OS.
TEST_F(DiagnosticsCommands, AppendStampsTheEventWithThisProcessAndThePillWindow) {
    auto event = make_event(10, "start");
    event.process_id = 1;
    event.pill_visible = true;
    event.code = -7;
    runtime->windows.at("pill")->visible = false;
    ASSERT_TRUE(append(event));
    runtime->windows.erase("pill");
    ASSERT_TRUE(append(make_event(11, "pause")));

    const auto lines = lines_of(user_a);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].event.process_id, current_process_id());
    EXPECT_EQ(lines[0].event.pill_visible, false);
    EXPECT_EQ(lines[0].event.code, -7);
    EXPECT_EQ(lines[1].event.pill_visible, std::nullopt);
    EXPECT_EQ(lines[0].user_id, user_a);
    EXPECT_EQ(lines[0].window, "main");
    EXPECT_EQ(lines[0].shell_version, "2.3.21");
    EXPECT_EQ(lines[0].runtime_version, "2.50.6");
    EXPECT_EQ(lines[0].process_id, current_process_id());
    EXPECT_EQ(lines[0].os_version, os_version());
}

// A start becomes the recording in progress. A later chunk_saved raises its chunks from 3 to 5,
// while the written pause line carries no chunks.
TEST_F(DiagnosticsCommands, AppendKeepsTheRecordingInProgressUpToDate) {
    auto start = make_event(10, "start");
    start.chunks = 3;
    ASSERT_TRUE(append(start));
    auto chunk = make_event(11, "chunk_saved");
    chunk.chunks = 5;
    ASSERT_TRUE(append(chunk));
    ASSERT_TRUE(append(make_event(12, "pause")));
    // A heartbeat of another recording, with an upper-case hex digit in its id, is accepted and
    // leaves the recording in progress alone.
    ASSERT_TRUE(append(make_event(13, "heartbeat", "11111111-2222-4333-8444-55555555555A"))); // another case

    const auto current = current_entry();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->event.kind, "start");
    EXPECT_EQ(current->event.chunks, 5U);
    EXPECT_EQ(lines_of(user_a)[2].event.chunks, std::nullopt);

    // A stop of another recording still ends the recording in progress.
    ASSERT_TRUE(append(make_event(14, "stop", recording_2)));
    EXPECT_FALSE(current_entry());
}

// The heartbeat time comes from the clock, not the event's `at` of 1. Only start and heartbeat
// move it, and start also clears heartbeat_missing_reported.
TEST_F(DiagnosticsCommands, AppendMovesTheHeartbeatOnStartAndHeartbeatOnly) {
    now = 5000;
    ASSERT_TRUE(append(make_event(1, "heartbeat", recording_2))); // no recording in progress: still moves it
    EXPECT_EQ((*journal->lock())->last_heartbeat_ms, 5000U);
    now = 6000;
    ASSERT_TRUE(append(make_event(1, "pause")));
    EXPECT_EQ((*journal->lock())->last_heartbeat_ms, 5000U);
    (*journal->lock())->heartbeat_missing_reported = true;
    ASSERT_TRUE(append(make_event(1, "start")));
    EXPECT_EQ((*journal->lock())->last_heartbeat_ms, 6000U);
    EXPECT_FALSE((*journal->lock())->heartbeat_missing_reported);
}

// With the folder gone, writes fail with the ENOENT text. The start is tracked anyway, but a
// failed stop keeps the recording in progress so it is not lost before it reaches disk.
TEST_F(DiagnosticsCommands, AFailedWriteStillTracksTheStartButKeepsItOnStop) {
    std::filesystem::remove_all(folder);
    EXPECT_EQ(append(make_event(1, "start")), std::unexpected{errno_text(ENOENT)});
    EXPECT_TRUE(current_entry());
    EXPECT_EQ(append(make_event(2, "stop")), std::unexpected{errno_text(ENOENT)});
    EXPECT_TRUE(current_entry());

    // Read recreates the folder; writing resumes.
    EXPECT_TRUE(read().empty());
    EXPECT_TRUE(append(make_event(3, "stop")));
    EXPECT_FALSE(current_entry());
}

// With a poisoned lock, append, detach and clear answer "Journal unavailable". Clear has already
// written the marker by then. Enable and read do not depend on the lock and still succeed.
TEST_F(DiagnosticsCommands, AnswerJournalUnavailableWithoutStateOrWithAPoisonedLock) {
    poison();
    EXPECT_EQ(append(make_event(1, "start")), std::unexpected{std::string{"Journal unavailable"}});
    EXPECT_EQ(recording_diagnostics_detach(app, "main", user_a),
              std::unexpected{std::string{"Journal unavailable"}});
    EXPECT_EQ(recording_diagnostics_clear(app, "main", user_a),
              std::unexpected{std::string{"Journal unavailable"}});
    EXPECT_TRUE(std::filesystem::exists(marker_path(folder, *UuidText::parse(user_a))));
    EXPECT_TRUE(recording_diagnostics_enable(app, "main", user_a));
    EXPECT_TRUE(recording_diagnostics_read(app, "main", user_a));
}

// user_a's start was appended last, so it is the recording in progress that clear must forget.
// Clear removes every file named for user_a, including another process's .previous file. It leaves
// the upper-case twin, since ids compare byte for byte, and all of user_b's files. It leaves an
// empty marker for user_a.
TEST_F(DiagnosticsCommands, ClearSwitchesTheUserOffForgetsTheRecordingAndDeletesOnlyTheUsersFiles) {
    ASSERT_TRUE(append(make_event(1, "start"), user_b));
    ASSERT_TRUE(append(make_event(1, "start"), user_a));
    const auto other_process = folder / (std::string{"journal-"} + user_a + "-journal-1-2.previous");
    write_file(other_process, "x\n");
    const auto upper_case_twin =
        folder / (std::string{"journal-0B7E4A52-1C3D-4F5E-8A9B-0C1D2E3F4A5B-j.jsonl"});
    write_file(upper_case_twin, "x\n");
    write_file(marker_path(folder, *UuidText::parse(user_b)), "");

    ASSERT_TRUE(recording_diagnostics_clear(app, "main", user_a));
    EXPECT_FALSE(current_entry());
    EXPECT_FALSE(std::filesystem::exists(user_file(user_a)));
    EXPECT_FALSE(std::filesystem::exists(other_process));
    EXPECT_TRUE(std::filesystem::exists(upper_case_twin));
    EXPECT_TRUE(std::filesystem::exists(user_file(user_b)));
    EXPECT_TRUE(std::filesystem::exists(marker_path(folder, *UuidText::parse(user_b))));
    EXPECT_EQ(std::filesystem::file_size(marker_path(folder, *UuidText::parse(user_a))), 0U);

    // Off: appends succeed and write nothing, a start still becomes the recording in progress.
    ASSERT_TRUE(append(make_event(2, "start")));
    EXPECT_FALSE(std::filesystem::exists(user_file(user_a)));
    EXPECT_TRUE(current_entry());
    EXPECT_TRUE(read().empty());
    EXPECT_TRUE(recording_diagnostics_clear(app, "main", user_a)); // a second clear answers null

    // Enable deletes the marker, and a second enable with no marker succeeds. The following pause
    // is the file's only line, so nothing appended while off is written later.
    ASSERT_TRUE(recording_diagnostics_enable(app, "main", user_a));
    ASSERT_TRUE(recording_diagnostics_enable(app, "main", user_a)); // no marker: nothing to do
    ASSERT_TRUE(append(make_event(3, "pause")));
    EXPECT_EQ(lines_of(user_a).size(), 1U);
}

// A directory at the marker path makes clear and enable answer the EISDIR text. Read finds the
// path present and answers nothing.
TEST_F(DiagnosticsCommands, AFolderWhereTheMarkerGoesFailsClearAndEnable) {
    std::filesystem::create_directory(marker_path(folder, *UuidText::parse(user_a)));
    EXPECT_EQ(recording_diagnostics_clear(app, "main", user_a), std::unexpected{errno_text(EISDIR)});
    EXPECT_EQ(recording_diagnostics_enable(app, "main", user_a), std::unexpected{errno_text(EISDIR)});
    EXPECT_TRUE(read().empty());
}

// A file where the data folder belongs gives read, clear and enable the same non-empty error. An
// error from the data directory lookup is passed through unchanged.
TEST_F(DiagnosticsCommands, AJournalFolderThatCannotBeMadeIsTheAnswer) {
    std::filesystem::remove_all(temp.path() / "data");
    write_file(temp.path() / "data", "a file where a folder belongs");
    const auto read_answer = recording_diagnostics_read(app, "main", user_a);
    ASSERT_FALSE(read_answer);
    EXPECT_FALSE(read_answer.error().empty());
    EXPECT_EQ(recording_diagnostics_clear(app, "main", user_a), std::unexpected{read_answer.error()});
    EXPECT_EQ(recording_diagnostics_enable(app, "main", user_a), std::unexpected{read_answer.error()});

    runtime->data_dir = std::unexpected{std::string{"unknown path"}};
    EXPECT_EQ(recording_diagnostics_read(app, "main", user_a), std::unexpected{std::string{"unknown path"}});
}

// Detach clears the recording in progress only for its owner. Another user's id leaves it, and
// repeating detach after it is cleared still succeeds.
TEST_F(DiagnosticsCommands, DetachForgetsOnlyTheCallersRecording) {
    ASSERT_TRUE(append(make_event(1, "start"), user_b));
    ASSERT_TRUE(recording_diagnostics_detach(app, "main", user_a));
    EXPECT_TRUE(current_entry());
    ASSERT_TRUE(recording_diagnostics_detach(app, "main", "9F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A"));
    EXPECT_TRUE(current_entry());
    ASSERT_TRUE(recording_diagnostics_detach(app, "main", user_b));
    EXPECT_FALSE(current_entry());
    EXPECT_TRUE(recording_diagnostics_detach(app, "main", user_b));
}

// With now at 100 days, a line exactly seven days old is dropped, one a millisecond younger is
// kept, and a future line is kept. Files age by modification time. user_b's file at exactly seven
// days is kept, while a file one millisecond older is deleted. Entries are selected by user id
// across all files, so user_a's line inside user_b's file counts, and a trailing blank CRLF line
// is skipped. The three answers come back in time order. Names must start with lower-case
// "journal-", and a file containing invalid UTF-8 contributes nothing.
TEST_F(DiagnosticsCommands, ReadAnswersTheUsersEntriesOfTheLastSevenDaysAndDeletesExpiredFiles) {
    now = 100 * day_ms;
    const auto ago = [&](std::uint64_t age) { return now - age; };
    const auto line = [](const char* user_id, Event event) {
        std::string text;
        serialize_entry(make_entry(user_id, std::move(event)), text);
        return text + "\n";
    };

    // User A's file: a line exactly seven days old, one a millisecond younger, one from the future.
    write_file(user_file(user_a), line(user_a, make_event(ago(7 * day_ms), "start")) +
                                      line(user_a, make_event(ago(7 * day_ms - 1), "start")) +
                                      line(user_a, make_event(now + 5, "pause")));
    set_modified(user_file(user_a), ago(1));
    // User B's file, exactly seven days old, holding a line of user A beside B's own.
    write_file(user_file(user_b), line(user_b, make_event(ago(10), "start", recording_2)) +
                                      line(user_a, make_event(ago(10), "resume", recording_2)) + "\r\n");
    set_modified(user_file(user_b), ago(7 * day_ms));

    const auto expired = folder / "journal-anyone-journal-1-1.previous";
    write_file(expired, line(user_a, make_event(ago(1), "start")));
    set_modified(expired, ago(7 * day_ms + 1));
    const auto not_a_journal = folder / "Journal-x";
    write_file(not_a_journal, "");
    set_modified(not_a_journal, ago(30 * day_ms));
    const auto invalid_utf8 = folder / "journal-bad-utf8.jsonl";
    write_file(invalid_utf8, line(user_a, make_event(ago(1), "start")) + "\xff\n");

    const auto entries = read();
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0].event.at, ago(7 * day_ms - 1));
    EXPECT_EQ(entries[1].event.kind, "resume");
    EXPECT_EQ(entries[2].event.at, now + 5);
    EXPECT_FALSE(std::filesystem::exists(expired));
    EXPECT_TRUE(std::filesystem::exists(not_a_journal));
    EXPECT_TRUE(std::filesystem::exists(user_file(user_b)));
    EXPECT_TRUE(read("0B7E4A52-1C3D-4F5E-8A9B-0C1D2E3F4A5B").empty()); // user ids compare byte for byte
}

// While the caller's marker exists, read answers nothing and skips expiry, even for a file dated
// zero.
TEST_F(DiagnosticsCommands, ReadAnswersNothingAndDeletesNothingWhileTheMarkerExists) {
    now = 100 * day_ms;
    const auto expired = folder / "journal-anyone-journal-1-1.jsonl";
    write_file(expired, "");
    set_modified(expired, 0);
    write_file(marker_path(folder, *UuidText::parse(user_a)), "");
    EXPECT_TRUE(read().empty());
    EXPECT_TRUE(std::filesystem::exists(expired));
}

// The fifo is left unread and kept. A symlink is never followed for reading and is aged by its own
// time. The young links stay; the old link and the old dangling link are deleted while the target
// file is untouched.
TEST_F(DiagnosticsCommands, ReadReadsOnlyRegularFilesAndAgesALinkByItsOwnTime) {
    now = 100 * day_ms;
    const auto young = now - day_ms;
    const auto old = now - 8 * day_ms;
    std::string line;
    serialize_entry(make_entry(user_a, make_event(young, "start")), line);
    const auto target = temp.path() / "elsewhere.jsonl";
    write_file(target, line + "\n");
    set_modified(target, young);

    const auto fifo = folder / "journal-fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    set_modified(fifo, young);
    struct Link {
        std::filesystem::path path;
        std::filesystem::path target;
        std::uint64_t modified;
        bool kept;
    };
    const std::vector<Link> links{
        {folder / "journal-zero", "/dev/zero", young, true},
        {folder / "journal-young-link", target, young, true},
        {folder / "journal-old-link", target, old, false},
        {folder / "journal-dangling", temp.path() / "nothing", old, false},
    };
    for (const auto& link : links) {
        std::filesystem::create_symlink(link.target, link.path);
        set_modified(link.path, link.modified);
    }

    EXPECT_TRUE(read().empty());
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    for (const auto& link : links) {
        EXPECT_EQ(std::filesystem::is_symlink(std::filesystem::symlink_status(link.path)), link.kept)
            << link.path;
    }
    EXPECT_EQ(read_file(target), line + "\n");
}

// With umask 0 and fully open modes, read tightens the folder to 0700 and an existing journal file
// to 0600. After the folder is removed, clear and append recreate it as 0700 and create the marker
// and the user file as 0600.
TEST_F(DiagnosticsCommands, KeepTheFolderAndTheFilesOfTheJournalToTheirOwner) {
    const testing::ScopedUmask open_to_all{0};
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    const auto older = folder / "journal-older.jsonl";
    write_file(older, "");
    std::filesystem::permissions(older, std::filesystem::perms::all);

    EXPECT_TRUE(read().empty());
    EXPECT_EQ(mode_of(folder), 0700U);
    EXPECT_EQ(mode_of(older), 0600U);

    std::filesystem::remove_all(folder);
    ASSERT_TRUE(recording_diagnostics_clear(app, "main", user_b));
    ASSERT_TRUE(append(make_event(1, "start")));
    EXPECT_EQ(mode_of(folder), 0700U);
    EXPECT_EQ(mode_of(user_file(user_a)), 0600U);
    EXPECT_EQ(mode_of(marker_path(folder, *UuidText::parse(user_b))), 0600U);
}

// The answer is a JSON array whose entries start with userId and then event.at. An event without a
// code serializes code as null.
TEST_F(DiagnosticsCommands, ReadAnswersInTheRecordsOwnForm) {
    ASSERT_TRUE(append(make_event(unix_millis_now(), "start")));
    const auto answer = recording_diagnostics_read(app, "main", user_a);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->text.starts_with(std::string{R"([{"userId":")"} + user_a + R"(","event":{"at":)"))
        << answer->text;
    const auto entries = nlohmann::json::parse(answer->text);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0]["event"]["kind"], "start");
    EXPECT_EQ(entries[0]["event"]["code"], nullptr);
}

} // namespace
} // namespace varnu::recording_diagnostics
