/*
 * Shared helpers for the journal tests. They provide fixed user and recording ids, builders for an
 * Event and for an Entry with constant metadata, and file-system helpers for modification time,
 * permission bits and the umask. JournalFixture points a fake app runtime's data directory at a
 * new temp folder and derives the recording-diagnostics folder and a base journal path from it. It
 * also keeps a settable millisecond clock, which register_journal hands to a Journal. user_file
 * names each per-user journal file from the base path.
 */
#pragma once

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <sstream>
#include <sys/stat.h>

#include "recording_diagnostics/entry.hpp"
#include "recording_diagnostics/journal.hpp"
#include "recording_diagnostics/journal_files.hpp"
#include "support/fake_app_runtime.hpp"
#include "support/file_contents.hpp"
#include "support/temp_directory.hpp"

namespace varnu::recording_diagnostics::testing {

inline constexpr const char* user_a = "0b7e4a52-1c3d-4f5e-8a9b-0c1d2e3f4a5b";
inline constexpr const char* user_b = "9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a";
inline constexpr const char* recording_1 = "11111111-2222-4333-8444-555555555555";
inline constexpr const char* recording_2 = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

// Only the three required fields are set; the optional ones stay absent, as in a default Event.
inline Event make_event(std::uint64_t at, std::string kind, std::string recording_id = recording_1) {
    Event event;
    event.at = at;
    event.kind = std::move(kind);
    event.recording_id = std::move(recording_id);
    return event;
}

// The metadata is fixed; the process_id matches the 4242 in the fixture's base journal file name.
inline Entry make_entry(std::string user_id, Event event) {
    return Entry{.user_id = std::move(user_id),
                 .event = std::move(event),
                 .shell_version = "2.3.21",
                 .runtime_version = "2.50.1",
                 .process_id = 4242,
                 .window = "main",
                 .os_version = "6.1.0"};
}

using trellis::testing::read_file;
using trellis::testing::write_file;

// Sets a file's last-modification time, in milliseconds since 1970; a symbolic link's own, not its target's.
inline void set_modified(const std::filesystem::path& path, std::uint64_t millis) {
    // Access time and modification time (in that order for utimensat) get the same value. For
    // example, 1500 ms becomes 1 s and 500000000 ns.
    const timespec times[2] = {
        {static_cast<time_t>(millis / 1000), static_cast<long>(millis % 1000) * 1000000},
        {static_cast<time_t>(millis / 1000), static_cast<long>(millis % 1000) * 1000000}};
    // ASSERT_EQ in a void helper ends only this helper on failure; the caller keeps running unless
    // it checks for a fatal failure.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A file's permission bits; 0 when it cannot be examined.
inline unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits. stat follows symbolic links, unlike set_modified.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Sets the process's file-creation mask for the life of the object.
class ScopedUmask {
public:
    // umask returns the mask it replaces, and the destructor restores that mask. Copying is
    // deleted so the restore runs only once.
    explicit ScopedUmask(mode_t mask) : m_previous{::umask(mask)} {}
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

// A fake application with its data folder in a temp folder, and a clock the test sets.
class JournalFixture : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so temp exists before runtime and folder call
    // temp.path(). Declaring temp below them would read a folder that is not built yet.
    JournalFixture()
        : runtime{make_runtime(temp.path() / "data")}, app{runtime}, folder{temp.path() / "data" /
                                                                            "recording-diagnostics"},
          journal_path{folder / "journal-4242-1700000000000.jsonl"} {}

    static std::shared_ptr<trellis::testing::FakeAppRuntime> make_runtime(std::filesystem::path data_dir) {
        auto runtime = std::make_shared<trellis::testing::FakeAppRuntime>();
        runtime->data_dir = std::move(data_dir);
        return runtime;
    }

    // Runs the handlers registered for `label`, as the browser does when its web process fails.
    void fail_browser(std::string_view label, trellis::BrowserFailureKind kind) {
        // Every handler registered under the label runs, and handlers under other labels are left
        // alone.
        for (const auto& [handler_label, handler] : runtime->failure_handlers) {
            if (handler_label == label) {
                handler(kind);
            }
        }
    }

    // Registers a Journal as setup would, on the test's clock.
    std::shared_ptr<Journal> register_journal() {
        std::filesystem::create_directories(folder);
        JournalState state;
        state.journal_path = journal_path;
        state.last_heartbeat_ms = now;
        // The clock lambda captures this, so the Journal must not outlive the fixture. The clock
        // reads now at each call, so a test can move time after registration. The heartbeat starts
        // at the clock's current value.
        auto journal = std::make_shared<Journal>(std::move(state), [this] { return now.load(); });
        app.manage(journal);
        return journal;
    }

    std::filesystem::path user_file(const char* user_id) const {
        // For example, user_a gives folder/journal-<user_a>-journal-4242-1700000000000.jsonl: the
        // per-user prefix goes before the base file name.
        return folder / (std::string{"journal-"} + user_id + "-" + journal_path.filename().string());
    }

    trellis::testing::TempDirectory temp;
    std::shared_ptr<trellis::testing::FakeAppRuntime> runtime;
    trellis::AppHandle app;
    std::filesystem::path folder;
    std::filesystem::path journal_path;
    // The test clock's starting value; tests change it to move the Journal's time.
    std::atomic<std::uint64_t> now{1'700'000'000'000};
};

} // namespace varnu::recording_diagnostics::testing
