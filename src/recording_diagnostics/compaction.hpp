#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "recording_diagnostics/entry.hpp"

namespace varnu::recording_diagnostics {

inline constexpr std::size_t kept_recordings = 10;
inline constexpr std::size_t kept_tail_entries = 118;

// Ascending `at` of each recording's last entry (0 for an empty one), equal keys in their input order.
void sort_recordings_by_last_at(std::vector<std::vector<Entry>>& recordings);

// What compaction looks at of an entry; the texts are views into wherever the entry is held.
struct CompactionFacts {
    std::uint64_t at = 0;
    std::string_view recording_id;
    std::string_view kind;
};

// The positions in `entries` of the entries compact_journal keeps, in the order it answers them.
std::vector<std::size_t> compaction_order(std::span<const CompactionFacts> entries);

// The ten recordings whose last entries are the most recent, each cut down to its first "start", its last
// incident and its last 118 entries, all in ascending `at`.
std::vector<Entry> compact_journal(std::vector<Entry> entries);

} // namespace varnu::recording_diagnostics
