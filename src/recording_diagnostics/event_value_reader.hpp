#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "framework/runtime/invoke_call.hpp"
#include "recording_diagnostics/event.hpp"

namespace varnu::recording_diagnostics {

// Reads an already parsed JSON value as an Event: an object by deserialize_event_from_map, an array of
// exactly seven elements in field order; the error is the reader's reason ("invalid type: null, expected
// struct Event", ...).
[[nodiscard]] std::expected<Event, std::string> deserialize_event_from_value(const nlohmann::json& value);

// Reads the members of a JSON object in the object's own order (ascending byte order of the keys).
[[nodiscard]] std::expected<Event, std::string>
deserialize_event_from_map(const nlohmann::json::object_t& object);

// The `event` argument of `command`, or the call's rejection text: "invalid args `event` for command `{}`:
// {}" around the reason (a missing key, a byte payload, or the reader's reason).
[[nodiscard]] std::expected<Event, std::string> event_argument(std::string_view command,
                                                               const trellis::InvokeArgs& args);

} // namespace varnu::recording_diagnostics
