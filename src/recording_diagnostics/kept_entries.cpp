/*
 * Gathers one user's kept journal entries across several files and hands them to compaction. A
 * written-form line is kept as a view into its file's text, so that text lives in a deque, whose
 * growth never moves the strings already held. Decoded entries live in a deque for the same
 * reason, since Sources point at them. m_facts and m_sources grow together, so a position that
 * compaction returns indexes both.
 */
#include "recording_diagnostics/kept_entries.hpp"

#include "recording_diagnostics/entry_line_reader.hpp"
#include "recording_diagnostics/journal_lines.hpp"
#include "recording_diagnostics/written_line.hpp"

namespace varnu::recording_diagnostics {

KeptEntries::KeptEntries(std::string_view user_id, Clock now) : m_user_id{user_id}, m_now{std::move(now)} {}

void KeptEntries::add_file(std::string text) {
    const auto kept_before = m_facts.size();
    const auto& held = m_texts.emplace_back(std::move(text));
    for_each_journal_line(held, [this](std::string_view line) { add_line(line); });
    // No Source points into a file that added no fact, so its text can be released.
    if (m_facts.size() == kept_before) {
        m_texts.pop_back();
    }
}

void KeptEntries::add_line(std::string_view line) {
    // Another user's line is passed over unread, whether it would read or not.
    if (const auto user_id = leading_user_id(line); user_id && *user_id != m_user_id) {
        return;
    }
    if (const auto written = match_written_line(line)) {
        if (is_kept(written->user_id, written->at)) {
            m_facts.push_back({written->at, written->recording_id, written->kind});
            m_sources.push_back({.written_line = line, .decoded = nullptr});
        }
        return;
    }
    if (auto entry = deserialize_entry(line); entry && is_kept(entry->user_id, entry->event.at)) {
        const auto& decoded = m_decoded.emplace_back(std::move(*entry));
        m_facts.push_back({decoded.event.at, decoded.event.recording_id, decoded.event.kind});
        m_sources.push_back({.written_line = {}, .decoded = &decoded});
    }
}

bool KeptEntries::is_kept(std::string_view user_id, std::uint64_t at) const {
    if (user_id != m_user_id) {
        return false;
    }
    // An entry stamped ahead of now has age 0 and is kept.
    return age_ms(m_now(), at) < retention_ms;
}

std::vector<Entry> KeptEntries::compact() const {
    std::vector<Entry> answer;
    for (const auto position : compaction_order(m_facts)) {
        const auto& source = m_sources[position];
        // Only the entries compaction chose are decoded in full here, by matching the held line
        // once more.
        answer.push_back(source.decoded != nullptr ? *source.decoded
                                                   : to_entry(*match_written_line(source.written_line)));
    }
    return answer;
}

} // namespace varnu::recording_diagnostics
