#pragma once

#include <string>
#include <string_view>

namespace varnu::recording_diagnostics {

// Appends `text` as a JSON string: quotation mark, reverse solidus and the bytes 0x00 to 0x1F escaped,
// every other byte (the solidus, 0x7F, UTF-8 sequences) as it stands.
void append_json_string(std::string& out, std::string_view text);

} // namespace varnu::recording_diagnostics
