/*
 * Splits a journal file's text into lines and reads each one with deserialize_entry, passing on
 * only the lines that read as an Entry. parse_journal_lines collects them in order.
 */
#include "recording_diagnostics/journal_lines.hpp"

#include "recording_diagnostics/entry_line_reader.hpp"

namespace varnu::recording_diagnostics {

void for_each_journal_line(std::string_view text, const std::function<void(std::string_view)>& visit) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        // Without a final "\n" the rest of the text is the last line. A text ending in "\n" leaves
        // nothing behind, so no empty line is handed on after it.
        if (end == std::string_view::npos) {
            text = {};
        } else {
            text.remove_prefix(end + 1);
            // A "\r" is dropped only before a "\n". For example, "a\r\nb\r" gives "a" and "b\r".
            if (line.ends_with('\r')) {
                line.remove_suffix(1);
            }
        }
        visit(line);
    }
}

void for_each_journal_entry(std::string_view text, const std::function<void(Entry&&)>& visit) {
    for_each_journal_line(text, [&visit](std::string_view line) {
        if (auto entry = deserialize_entry(line)) {
            visit(std::move(*entry));
        }
    });
}

std::vector<Entry> parse_journal_lines(std::string_view text) {
    std::vector<Entry> entries;
    for_each_journal_entry(text, [&entries](Entry&& entry) { entries.push_back(std::move(entry)); });
    return entries;
}

} // namespace varnu::recording_diagnostics
