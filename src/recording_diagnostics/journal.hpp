#pragma once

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
