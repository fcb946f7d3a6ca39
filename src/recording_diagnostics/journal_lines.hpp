#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "recording_diagnostics/entry.hpp"

namespace varnu::recording_diagnostics {

// Hands `visit` the entry of every line of a journal file's text that reads as an Entry, in line order. Lines
// end at "\n" (a "\r" directly before it is dropped); a line that does not read is skipped without a trace.
void for_each_journal_entry(std::string_view text, const std::function<void(Entry&&)>& visit);

// The same entries, collected.
std::vector<Entry> parse_journal_lines(std::string_view text);

} // namespace varnu::recording_diagnostics
