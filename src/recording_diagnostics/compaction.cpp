#include "recording_diagnostics/compaction.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace varnu::recording_diagnostics {

namespace {

bool is_incident(std::string_view kind) {
    static constexpr std::array<std::string_view, 5> incidents{
        "unclean_exit", "capture_error", "storage_error", "heartbeat_missing", "webview_process_failed"};
    return std::ranges::find(incidents, kind) != incidents.end();
}

// Journals are mostly written in time order: a sorted range is left as it is, which a stable sort would do
// too.
template <class Range, class Key>
void stable_sort_unless_sorted(Range& range, Key key) {
    if (!std::ranges::is_sorted(range, {}, key)) {
        std::ranges::stable_sort(range, {}, key);
    }
}

// A recording is held as the positions of its entries in the input.
using Recording = std::vector<std::size_t>;

std::vector<Recording> group_by_recording(std::span<const CompactionFacts> entries) {
    std::unordered_map<std::string_view, std::size_t> group_of;
    std::vector<Recording> groups;
    // Lines of one recording mostly follow one another: the previous entry's group saves a lookup.
    std::string_view previous_id;
    std::size_t previous_group = 0;
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const auto id = entries[position].recording_id;
        if (groups.empty() || id != previous_id) {
            const auto [found, inserted] = group_of.try_emplace(id, groups.size());
            if (inserted) {
                groups.emplace_back();
            }
            previous_id = id;
            previous_group = found->second;
        }
        groups[previous_group].push_back(position);
    }
    return groups;
}

// Appends the positions of the kept entries of one recording (in entry order) to `kept`.
void keep_of_recording(const Recording& recording, std::span<const CompactionFacts> entries,
                       std::vector<std::size_t>& kept) {
    const auto count = recording.size();
    std::optional<std::size_t> start_position;
    std::optional<std::size_t> incident_position;
    for (std::size_t position = 0; position < count; ++position) {
        const auto kind = entries[recording[position]].kind;
        if (!start_position && kind == "start") {
            start_position = position;
        }
        if (is_incident(kind)) {
            incident_position = position;
        }
    }
    const auto tail_begin = count > kept_tail_entries ? count - kept_tail_entries : 0;
    for (std::size_t position = 0; position < count; ++position) {
        if (position >= tail_begin || position == start_position || position == incident_position) {
            kept.push_back(recording[position]);
        }
    }
}

} // namespace

void sort_recordings_by_last_at(std::vector<std::vector<Entry>>& recordings) {
    std::ranges::stable_sort(recordings, {}, [](const std::vector<Entry>& recording) {
        return recording.empty() ? std::uint64_t{0} : recording.back().event.at;
    });
}

std::vector<std::size_t> compaction_order(std::span<const CompactionFacts> entries) {
    const auto at_of = [&entries](std::size_t position) { return entries[position].at; };
    auto recordings = group_by_recording(entries);
    for (auto& recording : recordings) {
        stable_sort_unless_sorted(recording, at_of);
    }
    // Ordered by the `at` of each recording's last entry; groups are never empty.
    std::ranges::stable_sort(recordings, {},
                             [&](const Recording& recording) { return at_of(recording.back()); });

    std::vector<std::size_t> kept;
    const auto taken = std::min(recordings.size(), kept_recordings);
    for (std::size_t index = 0; index < taken; ++index) {
        keep_of_recording(recordings[recordings.size() - 1 - index], entries, kept);
    }
    stable_sort_unless_sorted(kept, at_of);
    return kept;
}

std::vector<Entry> compact_journal(std::vector<Entry> entries) {
    std::vector<CompactionFacts> facts;
    facts.reserve(entries.size());
    for (const auto& entry : entries) {
        facts.push_back({entry.event.at, entry.event.recording_id, entry.event.kind});
    }
    std::vector<Entry> result;
    for (const auto position : compaction_order(facts)) {
        result.push_back(std::move(entries[position]));
    }
    return result;
}

} // namespace varnu::recording_diagnostics
