#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "recording_diagnostics/entry.hpp"

namespace varnu::recording_diagnostics {

// Reads the text of one journal line (without its line end) as an Entry: an object whose unknown members are
// skipped and whose "osVersion" may be missing, or an array of six or seven elements in field order. Only
// JSON whitespace may stand around the value.
[[nodiscard]] std::expected<Entry, std::string> deserialize_entry(std::string_view line);

} // namespace varnu::recording_diagnostics
