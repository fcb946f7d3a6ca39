#pragma once

#include <cstddef>
#include <vector>

#include "recording_diagnostics/entry.hpp"

namespace varnu::recording_diagnostics {

inline constexpr std::size_t kept_recordings = 10;
inline constexpr std::size_t kept_tail_entries = 118;

// Ascending event `at` (unsigned), equal times in their input order.
void sort_entries_by_at(std::vector<Entry>& entries);

// Ascending `at` of each recording's last entry (0 for an empty one), equal keys in their input order.
void sort_recordings_by_last_at(std::vector<std::vector<Entry>>& recordings);

// The ten recordings whose last entries are the most recent, each cut down to its first "start", its last
// incident and its last 118 entries, all in ascending `at`.
std::vector<Entry> compact_journal(std::vector<Entry> entries);

} // namespace varnu::recording_diagnostics
