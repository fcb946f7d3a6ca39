/*
 * Turns a Found value into the text that the readers' error messages show, and builds those
 * messages. describe picks one lambda per alternative of the variant through an Overloaded
 * visitor. A floating-point value is printed by shortest_decimal, and a string is printed by
 * append_json_string. Each error builder joins a fixed lead, the description or field name, and
 * the expected text.
 */
#include "recording_diagnostics/found_value.hpp"

#include <charconv>

#include "recording_diagnostics/json_string.hpp"

namespace varnu::recording_diagnostics {

namespace {

// A whole number written out in full from its shortest digits: 2^64 is "18446744073709552000", where the
// plain form spells its exact value, "18446744073709551616".
std::string whole_number_from_shortest_digits(double value) {
    // Worked example for 2^64: the scientific form is "1.8446744073709552e+19", the exponent is
    // 19, the stripped digits are "18446744073709552" (17 of them), and 19 + 1 - 17 = 3 zeros are
    // appended, giving "18446744073709552000".
    char buffer[64];
    const auto result =
        std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::scientific);
    const std::string_view scientific{buffer, result.ptr};
    const auto exponent_at = scientific.find('e');
    int exponent = 0;
    // A '+' after the 'e' is stepped over because std::from_chars does not accept a leading plus
    // sign.
    std::from_chars(scientific.data() + exponent_at + 1 + (scientific[exponent_at + 1] == '+'),
                    scientific.data() + scientific.size(), exponent);
    std::string text;
    for (const char character : scientific.substr(0, exponent_at)) {
        if (character != '.') {
            text.push_back(character);
        }
    }
    // Only the digits count toward the number of places, so a leading minus sign is left out of
    // the count.
    const auto digits = text.size() - (text.front() == '-' ? 1 : 0); // -0.0 has a sign but is not below 0
    text.append(static_cast<std::size_t>(exponent) + 1 - digits, '0');
    return text;
}

// The shortest text that reads back as the same double, always with a decimal point or an exponent.
std::string shortest_decimal(double value) {
    char buffer[64];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value);
    std::string text{buffer, result.ptr};
    // A text with no '.', no exponent and no 'n' (from "inf" or "nan") is a whole number in fixed
    // form: 3.0 prints as "3" and becomes "3.0". 2^64 prints as its exact digits and is rebuilt
    // from its shortest digits.
    if (text.find_first_of(".en") == std::string::npos) {
        text = whole_number_from_shortest_digits(value);
        text.append(".0");
    }
    return text;
}

// Merges the lambdas' call operators into one visitor, so std::visit picks the lambda whose
// parameter matches the held alternative.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Lets Overloaded{...} take its Handlers from the lambdas it is built from.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace

// Signed and unsigned integers are both named "integer", so the error text does not show which way
// the JSON reader classed them.
std::string describe(const Found& found) {
    return std::visit(
        Overloaded{
            [](std::nullptr_t) { return std::string{"null"}; },
            [](bool value) { return "boolean `" + std::string{value ? "true" : "false"} + "`"; },
            [](std::int64_t value) { return "integer `" + std::to_string(value) + "`"; },
            [](std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; },
            [](FloatingPoint value) { return "floating point `" + shortest_decimal(value.value) + "`"; },
            [](std::string_view value) {
                std::string text{"string "};
                append_json_string(text, value);
                return text;
            },
            [](Sequence) { return std::string{"sequence"}; },
            [](Map) { return std::string{"map"}; },
        },
        found);
}

// For example, an integer -5 read where a string was wanted gives "invalid type: integer `-5`,
// expected a string". invalid_value differs only in its lead word.
std::string invalid_type(const Found& found, std::string_view expected) {
    return "invalid type: " + describe(found) + ", expected " + std::string{expected};
}

std::string invalid_value(const Found& found, std::string_view expected) {
    return "invalid value: " + describe(found) + ", expected " + std::string{expected};
}

// For example, "invalid length 3, expected struct Event with 7 elements".
std::string invalid_length(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string{expected};
}

std::string missing_field(std::string_view field) {
    return "missing field `" + std::string{field} + "`";
}

std::string duplicate_field(std::string_view field) {
    return "duplicate field `" + std::string{field} + "`";
}

std::string unknown_field(std::string_view field, std::string_view expected) {
    return "unknown field `" + std::string{field} + "`, expected " + std::string{expected};
}

} // namespace varnu::recording_diagnostics
