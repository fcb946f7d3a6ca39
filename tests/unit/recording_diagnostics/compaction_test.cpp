/*
 * Tests compact_journal, which cuts a journal down to a bounded set of entries in time order, and
 * sort_recordings_by_last_at. Entries are grouped into recordings by exact recording id, and only
 * the ten recordings whose last entry is newest survive. Within a recording, the last 118 entries
 * survive, plus the first start and the latest incident when these fall before that tail. Equal
 * times keep reading order within a recording and put the newest recording first across
 * recordings.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "journal_fixture.hpp"
#include "recording_diagnostics/compaction.hpp"

namespace varnu::recording_diagnostics {
namespace {

using testing::make_entry;
using testing::make_event;

Entry entry(std::uint64_t at, std::string kind, std::string recording, std::uint32_t tag = 0) {
    auto made = make_entry(testing::user_a, make_event(at, std::move(kind), std::move(recording)));
    // process_id is borrowed as a tag because compaction leaves it unchanged.
    made.process_id = tag; // tells entries with equal times apart
    return made;
}

std::vector<std::uint64_t> times(const std::vector<Entry>& entries) {
    std::vector<std::uint64_t> result;
    for (const auto& kept : entries) {
        result.push_back(kept.event.at);
    }
    return result;
}

std::vector<std::uint32_t> tags(const std::vector<Entry>& entries) {
    std::vector<std::uint32_t> result;
    for (const auto& kept : entries) {
        result.push_back(kept.process_id);
    }
    return result;
}

// A recording of `count` entries at times base, base + 1, ...; `kinds` overrides single positions.
std::vector<Entry> recording(const std::string& id, std::uint64_t base, std::size_t count,
                             const std::vector<std::pair<std::size_t, std::string>>& kinds = {}) {
    std::vector<Entry> entries;
    for (std::size_t position = 0; position < count; ++position) {
        entries.push_back(entry(base + position, "heartbeat", id));
    }
    for (const auto& [position, kind] : kinds) {
        entries[position].event.kind = kind;
    }
    return entries;
}

// Empty input gives empty output. 118 reversed entries come back whole and ascending, from 100 to
// 217.
TEST(Compaction, KeepsASmallRecordingWholeInTimeOrder) {
    EXPECT_TRUE(compact_journal({}).empty());
    auto entries = recording("r", 100, 118);
    std::reverse(entries.begin(), entries.end());
    const auto kept = compact_journal(entries);
    ASSERT_EQ(kept.size(), 118U);
    EXPECT_EQ(kept.front().event.at, 100U);
    EXPECT_EQ(kept.back().event.at, 217U);
}

TEST(Compaction, KeepsTheFirstStartTheLastIncidentAndTheLast118Entries) {
    struct Case {
        std::size_t count;
        std::vector<std::pair<std::size_t, std::string>> kinds;
        std::vector<std::uint64_t>
            expected_first_times; // the kept entries before the tail, then the tail's first
        std::size_t expected_size;
    };
    // Worked case: 200 entries put the tail at 200 − 118 = 82. The start at 0 and the
    // storage_error at 50 are kept before it, 120 in all. With 119 and no kinds, entry 0 falls
    // before the tail at 1 and is dropped.
    const std::vector<Case> cases{
        {119, {}, {1}, 118},
        {119, {{0, "start"}}, {0, 1}, 119},
        {120, {{0, "start"}, {1, "capture_error"}}, {0, 1, 2}, 120},
        {120, {{1, "start"}}, {1, 2}, 119},
        {200, {{0, "start"}, {50, "storage_error"}}, {0, 50, 82}, 120},
        {200,
         {{3, "start"}, {5, "start"}, {10, "capture_error"}, {20, "heartbeat_missing"}},
         {3, 20, 82},
         120},
        // the latest incident inside the tail: no earlier incident is kept
        {200, {{10, "capture_error"}, {150, "webview_process_failed"}}, {82}, 118},
        // kinds compare exactly
        {200, {{0, "Start"}, {1, "capture_error "}, {2, "unclean_exit"}}, {2, 82}, 119},
    };
    for (const auto& [count, kinds, expected_first_times, expected_size] : cases) {
        const auto kept = compact_journal(recording("r", 0, count, kinds));
        ASSERT_EQ(kept.size(), expected_size) << count;
        const auto kept_times = times(kept);
        const std::vector<std::uint64_t> first(
            kept_times.begin(), kept_times.begin() + static_cast<long>(expected_first_times.size()));
        EXPECT_EQ(first, expected_first_times) << count;
        EXPECT_EQ(kept_times.back(), count - 1);
    }
}

// Eleven recordings, of which "old" ends at 299, before the ten ending from 1000 to 1009. The ten
// one-entry recordings are kept and "old" is dropped whole despite its size.
TEST(Compaction, KeepsTheTenRecordingsWhoseLastEntriesAreNewest) {
    std::vector<Entry> entries;
    // Recording "old" is the largest but ends first; it is left out whole.
    for (auto& made : recording("old", 0, 300)) {
        entries.push_back(std::move(made));
    }
    for (int index = 0; index < 10; ++index) {
        entries.push_back(entry(1000 + static_cast<std::uint64_t>(index), "start",
                                std::string{"r"}.append(std::to_string(index))));
    }
    const auto kept = compact_journal(entries);
    ASSERT_EQ(kept.size(), 10U);
    for (const auto& made : kept) {
        EXPECT_NE(made.event.recording_id, "old");
    }
    EXPECT_EQ(times(kept),
              (std::vector<std::uint64_t>{1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009}));
}

// Trace: recording b's last entry, at 9, is newer than a's, at 5. At time 5, b's tag 2 therefore
// comes before a's tags 1 and 3, which stay in reading order. A at 1 leads, and 4 at 9 ends.
TEST(Compaction, OrdersEqualTimesByReadingWithinARecordingAndNewestRecordingFirstAcross) {
    const auto kept = compact_journal({
        entry(5, "start", "a", 1), entry(5, "pause", "b", 2), entry(5, "resume", "a", 3),
        entry(9, "stop", "b", 4),  // "b" ends later, so its entries at 5 come first
        entry(1, "start", "A", 5), // another letter case: another recording
    });
    EXPECT_EQ(tags(kept), (std::vector<std::uint32_t>{5, 2, 1, 3, 4}));
}

TEST(Compaction, ComparesTimesAsUnsigned) {
    // 2^63 would be negative as a signed number; unsigned, it sorts after 1.
    const auto kept = compact_journal({entry(1ULL << 63, "start", "r"), entry(1, "pause", "r")});
    EXPECT_EQ(times(kept), (std::vector<std::uint64_t>{1, 1ULL << 63}));
}

// An empty recording counts as ending at zero and lands ahead of the one whose last entry is at 0;
// the rest order by last time 3 then 7.
TEST(JournalOrderings, SortRecordingsByTheirLastEntryWithEmptyOnesAtZero) {
    std::vector<std::vector<Entry>> recordings{
        {entry(7, "start", "x", 1)}, {}, {entry(0, "start", "y", 2)}, {entry(3, "start", "z", 3)}};
    sort_recordings_by_last_at(recordings);
    EXPECT_TRUE(recordings[0].empty());
    EXPECT_EQ(recordings[1].front().process_id, 2U);
    EXPECT_EQ(recordings[2].front().process_id, 3U);
    EXPECT_EQ(recordings[3].front().process_id, 1U);
}

} // namespace
} // namespace varnu::recording_diagnostics
