#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "recording_diagnostics/entry.hpp"

namespace varnu::recording_diagnostics {

// Hands `visit` every line of a journal file's text, without its line end: lines end at "\n" (a "\r"
// directly before it is dropped), and only a last line that is not empty follows the last "\n".
void for_each_journal_line(std::string_view text, const std::function<void(std::string_view)>& visit);

// Hands `visit` the entry of every line of a journal file's text that reads as an Entry, in line order; a
// line that does not read is skipped without a trace.
void for_each_journal_entry(std::string_view text, const std::function<void(Entry&&)>& visit);

// The same entries, collected.
std::vector<Entry> parse_journal_lines(std::string_view text);

} // namespace varnu::recording_diagnostics
