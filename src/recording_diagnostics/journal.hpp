#pragma once

// A map of this folder. This file is the process's diagnostics state behind one lock; setup registers it
// and starts heartbeat_watchdog; command_steps checks the caller (diagnostic_context) and takes the lock.
//   recording_diagnostics_append (append_command): the page's `event` comes through event_value_reader,
//     is stamped with shell_facts and written by journal_writer (serialize, json_string, journal_files).
//     The shell's own lines (browser_failure_journal, the watchdog) go through native_event to the same
//     writer.
//   recording_diagnostics_read (read_command): lists the user's files (named as journal_files says),
//     deletes the expired ones and hands the text of each other one, when valid UTF-8, to kept_entries,
//     which reads its lines (journal_lines splits them); compaction picks the entries, serialize answers.
//   clear, enable, detach (journal_switch_commands): files, the disabled marker and the state; no JSON.
// JSON is read three ways, each for a reason:
//   - SAX readers (sax_tokens feeding entry_line_reader, which hands the nested event to
//     event_text_reader): a journal line is read from its text as its members stand, so a duplicate
//     member is seen (a parsed value keeps only one), an unknown member is skipped however large without
//     being built, and nesting beyond 128 levels is refused.
//   - the value reader (event_value_reader): the append command's `event` arrives already parsed by the
//     bridge, so it is read from that value. field_readers and found_value hold the field rules and error
//     texts that both kinds of reader share.
//   - the written-line fast path (written_line, used by kept_entries): a line exactly as journal_writer
//     writes it is matched in place, without the JSON reader, and decoded in full only when compaction
//     keeps it; any other line goes to entry_line_reader. Both give the same entry (a test and the line
//     fuzzer compare them).
// numbers_beyond_double: the JSON reader refuses a number too large for a double outright, even inside a
// member the line reader would skip; read_json_text then reads the line again with such numbers written as
// 0.0, which a read field refuses just as it refuses any floating-point number.
// parse_journal_lines, deserialize_event and event_argument serve the tests and fuzzers; the shell's
// dispatcher reads `event` itself (src/lib/invoke_handler.cpp) with deserialize_event_from_value.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>

#include "recording_diagnostics/clock.hpp"
#include "recording_diagnostics/entry.hpp"

namespace varnu::recording_diagnostics {

// The diagnostics state of the process, read and written only under the Journal's lock.
struct JournalState {
    std::optional<Entry> current_entry; // the recording in progress
    std::filesystem::path journal_path; // the base journal path: folder and this process's base name
    std::uint64_t last_heartbeat_ms = 0;
    bool heartbeat_missing_reported = false;
};

// The registered diagnostics state: one lock over a JournalState. A holder that fails (an exception leaves
// its scope) while holding the lock poisons it for the rest of the process.
class Journal {
public:
    class Guard;

    Journal(JournalState state, Clock clock) : m_state{std::move(state)}, m_clock{std::move(clock)} {}

    // Takes the lock, waiting as long as it takes. Absent when the lock is poisoned (it is released again).
    std::optional<Guard> lock();

    // The journal's clock; callable without the lock.
    std::uint64_t now() const { return m_clock(); }

private:
    std::mutex m_mutex;
    bool m_poisoned = false; // guarded by m_mutex
    JournalState m_state;
    Clock m_clock;
};

class Journal::Guard {
public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
        if (m_lock.owns_lock() && std::uncaught_exceptions() > m_uncaught_at_entry) {
            m_journal->m_poisoned = true;
        }
    }

    JournalState& operator*() const { return m_journal->m_state; }
    JournalState* operator->() const { return &m_journal->m_state; }

private:
    friend class Journal;
    Guard(Journal& journal, std::unique_lock<std::mutex> lock)
        : m_journal{&journal}, m_lock{std::move(lock)}, m_uncaught_at_entry{std::uncaught_exceptions()} {}

    Journal* m_journal;
    std::unique_lock<std::mutex> m_lock;
    int m_uncaught_at_entry;
};

inline std::optional<Journal::Guard> Journal::lock() {
    std::unique_lock lock{m_mutex};
    if (m_poisoned) {
        return std::nullopt;
    }
    return Guard{*this, std::move(lock)};
}

} // namespace varnu::recording_diagnostics
