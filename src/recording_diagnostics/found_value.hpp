#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace varnu::recording_diagnostics {

struct FloatingPoint {
    double value = 0;
};
struct Sequence {};
struct Map {};

// What a reader found where it expected a record or a field: a JSON value reduced to what the readers test.
// std::int64_t holds an integer the JSON reader classed as signed (written with a minus sign, or built in
// code); std::uint64_t one it classed as unsigned.
using Found = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, FloatingPoint, std::string_view,
                           Sequence, Map>;

// The found value as the readers' errors name it: "null", "boolean `true`", "integer `-5`",
// "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string describe(const Found& found);

// The readers' error texts.
std::string invalid_type(const Found& found, std::string_view expected);
std::string invalid_value(const Found& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);
std::string unknown_field(std::string_view field, std::string_view expected);

} // namespace varnu::recording_diagnostics
