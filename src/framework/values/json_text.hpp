#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

namespace trellis {

// A value already written as JSON text, handed to the page as it stands: for answers whose member order
// matters, which a JSON value (members in byte order) would not keep, and for large payloads that would cost
// more as a JSON value than as text.
struct JsonText {
    std::string text;
};

// Deepest nesting of arrays and objects that a page may send.
inline constexpr std::size_t max_json_depth = 128;

// Parses one JSON text whole (integers stay exact to 64 bits; 5 and 5.0 stay apart). Text nested deeper than
// `max_depth` is refused before it is built, so a crafted message cannot exhaust the stack. With
// `readable_past_end` >= json_read_ahead_bytes the text is read in place (see json_fast_reader.hpp).
[[nodiscard]] std::expected<nlohmann::json, std::string>
parse_json_text(std::string_view text, std::size_t max_depth = max_json_depth,
                std::size_t readable_past_end = 0);

// JSON text that is also a safe script expression: ASCII only, invalid UTF-8 replaced.
std::string to_script_literal(const nlohmann::json& value);

// The bytes as a JSON array of numbers ("[0,255,…]"), written straight to text: for large binary answers,
// where a JSON value of one element per byte would take many times the memory.
std::string byte_array_json(std::span<const std::uint8_t> bytes);

} // namespace trellis
