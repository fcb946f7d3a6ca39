#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "recording_diagnostics/event.hpp"
#include "recording_diagnostics/found_value.hpp"

namespace varnu::recording_diagnostics {

inline constexpr std::string_view expecting_u64 = "an unsigned 64-bit integer";
inline constexpr std::string_view expecting_u32 = "an unsigned 32-bit integer";
inline constexpr std::string_view expecting_i32 = "a signed 32-bit integer";
inline constexpr std::string_view expecting_string = "a string";
inline constexpr std::string_view expecting_boolean = "a boolean";

// What a reader expected when a record as a whole has the wrong shape.
inline constexpr std::string_view event_expecting() {
    return "struct Event";
}
inline constexpr std::string_view entry_expecting() {
    return "struct Entry";
}
inline constexpr std::string_view event_with_seven_elements = "struct Event with 7 elements";
inline constexpr std::string_view entry_with_seven_elements = "struct Entry with 7 elements";

[[nodiscard]] std::expected<std::uint64_t, std::string> read_unsigned(const Found& found, std::uint64_t max,
                                                                      std::string_view expected);
[[nodiscard]] std::expected<std::int32_t, std::string> read_i32(const Found& found);
[[nodiscard]] std::expected<std::string, std::string> read_string(const Found& found);
[[nodiscard]] std::expected<bool, std::string> read_boolean(const Found& found);

// Event fields in declaration order (the array form's positions).
enum class EventField { at, kind, recording_id, chunks, code, process_id, pill_visible };
inline constexpr std::size_t event_field_count = 7;
inline constexpr std::array<std::string_view, event_field_count> event_field_keys{
    "at", "kind", "recordingId", "chunks", "code", "processId", "pillVisible"};

// The field named by `key` (compared byte for byte), or the unknown-field error.
[[nodiscard]] std::expected<EventField, std::string> identify_event_field(std::string_view key);

// Reads `found` by the rule of `field` into `event`; null leaves an optional field absent.
[[nodiscard]] std::expected<void, std::string> read_event_field(Event& event, EventField field,
                                                                const Found& found);

// Which fields an object form has met so far.
using MetEventFields = std::bitset<event_field_count>;

// The missing-field error for the first of at, kind and recordingId not met, if any.
[[nodiscard]] std::expected<void, std::string> check_required_event_fields(const MetEventFields& met);

// Entry fields in declaration order; `other` marks a member to be skipped.
enum class EntryField {
    user_id,
    event,
    shell_version,
    runtime_version,
    process_id,
    window,
    os_version,
    other
};
inline constexpr std::size_t entry_field_count = 7;
inline constexpr std::array<std::string_view, entry_field_count> entry_field_keys{
    "userId", "event", "shellVersion", "runtimeVersion", "processId", "window", "osVersion"};

EntryField identify_entry_field(std::string_view key);

} // namespace varnu::recording_diagnostics
