#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace trellis {

// Bytes past the end of a text that the fast reader may read (never use): a buffer with this much readable
// room after its text is parsed in place, without a copy.
inline constexpr std::size_t json_read_ahead_bytes = 64;

// Parses one JSON text with the vectorised reader into the same value the strict reader builds (integers
// exact to 64 bits, non-negative ones unsigned; 5 and 5.0 apart; the last of duplicate keys wins). Absent
// for any text it does not take as it stands (malformed, deeper than `max_depth`, a number beyond 64 bits):
// the strict reader then decides, and words the error.
std::optional<nlohmann::json> read_json_fast(std::string_view text, std::size_t readable_past_end,
                                             std::size_t max_depth);

// For a text that is one JSON string without escapes (how the page API sends a string argument), turns the
// text into that string where it lies: one check and one move of the bytes, no second buffer. False, and the
// text untouched, for any other text; the readers above decide those.
bool unquote_plain_json_string(std::string& text);

} // namespace trellis
