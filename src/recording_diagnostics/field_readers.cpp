/*
 * Turns a Found value, the tagged form of one JSON scalar, into a typed field, and builds the
 * error text when it doesn't fit. Integers of either signedness are range-checked against the
 * target width, and strings are copied out of their views. read_event_field picks a reader by
 * EventField: required fields store directly, while optional ones treat null as absent.
 * identify_event_field and identify_entry_field map keys to field indices by linear search over
 * their key tables.
 */
#include "recording_diagnostics/field_readers.hpp"

#include <limits>

namespace varnu::recording_diagnostics {

std::expected<std::uint64_t, std::string> read_unsigned(const Found& found, std::uint64_t max,
                                                        std::string_view expected) {
    // A JSON integer may be held as uint64 or int64, and both are accepted; a non-negative int64
    // counts the same as the unsigned value.
    if (const auto* value = std::get_if<std::uint64_t>(&found)) {
        if (*value > max) {
            return std::unexpected{invalid_value(found, expected)};
        }
        return *value;
    }
    if (const auto* value = std::get_if<std::int64_t>(&found)) {
        // The sign is tested before the cast, so a negative cannot wrap. With max at the uint32
        // maximum, int64 -1 fails on its sign and 5000000000 fails on the cap.
        if (*value < 0 || static_cast<std::uint64_t>(*value) > max) {
            return std::unexpected{invalid_value(found, expected)};
        }
        return static_cast<std::uint64_t>(*value);
    }
    // Floats, strings, booleans, null and containers give a type error rather than a value error,
    // so 1.0 is refused even though it is whole.
    return std::unexpected{invalid_type(found, expected)};
}

std::expected<std::int32_t, std::string> read_i32(const Found& found) {
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    if (const auto* value = std::get_if<std::uint64_t>(&found)) {
        // max is cast up so the comparison stays unsigned; for example, 2147483648 fails here.
        if (*value > static_cast<std::uint64_t>(max)) {
            return std::unexpected{invalid_value(found, expecting_i32)};
        }
        return static_cast<std::int32_t>(*value);
    }
    if (const auto* value = std::get_if<std::int64_t>(&found)) {
        // An int64 must lie between the int32 minimum and maximum inclusive, so -2147483648 passes
        // and -2147483649 fails.
        if (*value < min || *value > max) {
            return std::unexpected{invalid_value(found, expecting_i32)};
        }
        return static_cast<std::int32_t>(*value);
    }
    return std::unexpected{invalid_type(found, expecting_i32)};
}

std::expected<std::string, std::string> read_string(const Found& found) {
    if (const auto* value = std::get_if<std::string_view>(&found)) {
        // The text is copied, so the result outlives the token or JSON value it came from.
        return std::string{*value};
    }
    return std::unexpected{invalid_type(found, expecting_string)};
}

std::expected<bool, std::string> read_boolean(const Found& found) {
    if (const auto* value = std::get_if<bool>(&found)) {
        return *value;
    }
    return std::unexpected{invalid_type(found, expecting_boolean)};
}

std::expected<EventField, std::string> identify_event_field(std::string_view key) {
    for (std::size_t index = 0; index < event_field_keys.size(); ++index) {
        if (event_field_keys[index] == key) {
            return static_cast<EventField>(index);
        }
    }
    // The failure text lists every event key in table order, each in backticks, after "one of ".
    std::string expected{"one of "};
    for (std::size_t index = 0; index < event_field_keys.size(); ++index) {
        if (index > 0) {
            expected.append(", ");
        }
        expected.append("`").append(event_field_keys[index]).append("`");
    }
    return std::unexpected{unknown_field(key, expected)};
}

namespace {

// Stores an optional field: null is absent, anything else goes through `read`.
template <class Target, class Reader>
std::expected<void, std::string> read_optional(std::optional<Target>& target, const Found& found,
                                               Reader read) {
    // A null clears the field instead of being refused, so an explicit null and a missing member
    // both leave the field empty.
    if (std::holds_alternative<std::nullptr_t>(found)) {
        target.reset();
        return {};
    }
    auto value = read(found);
    if (!value) {
        return std::unexpected{std::move(value.error())};
    }
    // The cast narrows the reader's result to the field's type. Each caller's reader has already
    // checked the range, e.g. process_id against the uint32 maximum.
    target = static_cast<Target>(*value);
    return {};
}

template <class Target, class Value>
std::expected<void, std::string> store(Target& target, std::expected<Value, std::string> value) {
    if (!value) {
        return std::unexpected{std::move(value.error())};
    }
    target = std::move(*value);
    return {};
}

} // namespace

std::expected<void, std::string> read_event_field(Event& event, EventField field, const Found& found) {
    constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
    constexpr auto u32_max = std::numeric_limits<std::uint32_t>::max();
    switch (field) {
    case EventField::at:
        // `at` accepts the whole uint64 range, including 0.
        return store(event.at, read_unsigned(found, u64_max, expecting_u64));
    case EventField::kind:
        return store(event.kind, read_string(found));
    case EventField::recording_id:
        return store(event.recording_id, read_string(found));
    case EventField::chunks:
        return read_optional(event.chunks, found,
                             [](const Found& value) { return read_unsigned(value, u64_max, expecting_u64); });
    case EventField::code:
        return read_optional(event.code, found, read_i32);
    case EventField::process_id:
        return read_optional(event.process_id, found,
                             [](const Found& value) { return read_unsigned(value, u32_max, expecting_u32); });
    case EventField::pill_visible:
        return read_optional(event.pill_visible, found, read_boolean);
    }
    return {};
}

std::expected<void, std::string> check_required_event_fields(const MetEventFields& met) {
    // Only these three fields are required; chunks, code, processId and pillVisible may be absent.
    for (const auto field : {EventField::at, EventField::kind, EventField::recording_id}) {
        const auto index = static_cast<std::size_t>(field);
        if (!met.test(index)) {
            return std::unexpected{missing_field(event_field_keys[index])};
        }
    }
    return {};
}

EntryField identify_entry_field(std::string_view key) {
    for (std::size_t index = 0; index < entry_field_keys.size(); ++index) {
        if (entry_field_keys[index] == key) {
            return static_cast<EntryField>(index);
        }
    }
    // For an entry, an unknown key is not an error: `other` tells the entry reader to skip the
    // value.
    return EntryField::other;
}

} // namespace varnu::recording_diagnostics
