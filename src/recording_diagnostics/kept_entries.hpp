#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "recording_diagnostics/clock.hpp"
#include "recording_diagnostics/compaction.hpp"
#include "recording_diagnostics/entry.hpp"

namespace varnu::recording_diagnostics {

inline constexpr std::uint64_t retention_ms = 604800000; // seven days

// How long ago `then` was at `now`; 0 for a time in the future.
inline std::uint64_t age_ms(std::uint64_t now, std::uint64_t then) {
    return now > then ? now - then : 0;
}

// The read command's kept list: the user's entries younger than seven days, in the order in which they were
// read. A line in the written form is held as its text until compaction has chosen the few entries it
// answers, which alone are then decoded in full; a line of any other form is decoded by the full line reader
// at once. Either way each line counts exactly as that reader decides.
class KeptEntries {
public:
    // `now` is asked afresh for each entry of the user.
    KeptEntries(std::string_view user_id, Clock now);

    // Adds the kept entries of one journal file's text (valid UTF-8), which is held only while some are.
    void add_file(std::string text);

    // The compacted list (compact_journal's answer for the kept list).
    std::vector<Entry> compact() const;

private:
    void add_line(std::string_view line);
    bool is_kept(std::string_view user_id, std::uint64_t at) const;

    // Where a kept entry's fields are: its line in the written form, or the entry the full reader decoded.
    struct Source {
        std::string_view written_line;
        const Entry* decoded = nullptr;
    };

    std::string_view m_user_id;
    Clock m_now;
    std::deque<std::string> m_texts;
    std::deque<Entry> m_decoded;
    std::vector<CompactionFacts> m_facts;
    std::vector<Source> m_sources;
};

} // namespace varnu::recording_diagnostics
