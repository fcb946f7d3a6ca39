#pragma once

#include <string>
#include <vector>

#include "recording_diagnostics/entry.hpp"
#include "recording_diagnostics/event.hpp"

namespace varnu::recording_diagnostics {

// Compact JSON: members in field order, every member written (an absent value as null), no blanks.
void serialize_event(const Event& event, std::string& out);
void serialize_entry(const Entry& entry, std::string& out);

// "[" entries "," separated "]", "[]" when empty.
std::string serialize_entries(const std::vector<Entry>& entries);

} // namespace varnu::recording_diagnostics
