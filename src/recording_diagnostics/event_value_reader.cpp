/*
 * Reads an Event from a JSON value that nlohmann::json has already parsed, such as a command's
 * arguments. found_in turns each member or element into the same Found variant the token readers
 * use, so both paths share read_event_field and give the same error texts. event_argument takes
 * the `event` member from the call's arguments and wraps any failure with the command name.
 */
#include "recording_diagnostics/event_value_reader.hpp"

#include "recording_diagnostics/field_readers.hpp"

namespace varnu::recording_diagnostics {

namespace {

// Arrays and objects become empty Sequence and Map markers, and every other type becomes nullptr.
// The string view borrows from `value`, so it must not outlive it.
Found found_in(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned:
        return value.get<std::uint64_t>();
    case nlohmann::json::value_t::number_float:
        return FloatingPoint{value.get<double>()};
    case nlohmann::json::value_t::string:
        return std::string_view{value.get_ref<const std::string&>()};
    case nlohmann::json::value_t::array:
        return Sequence{};
    case nlohmann::json::value_t::object:
        return Map{};
    default:
        return nullptr;
    }
}

std::expected<Event, std::string> deserialize_event_from_array(const nlohmann::json::array_t& elements) {
    Event event;
    for (std::size_t position = 0; position < event_field_count; ++position) {
        // The length is checked before each element, so in a short array the earlier elements are
        // read and checked first. Example: [1] fails with length 1 only if 1 is a valid `at`.
        if (elements.size() == position) {
            return std::unexpected{invalid_length(elements.size(), event_with_seven_elements)};
        }
        if (auto read =
                read_event_field(event, static_cast<EventField>(position), found_in(elements[position]));
            !read) {
            return std::unexpected{std::move(read.error())};
        }
    }
    // Extra elements are noticed only after all seven have been read, so a bad element is reported
    // before a too-long array.
    if (elements.size() > event_field_count) {
        return std::unexpected{invalid_length(elements.size(), "fewer elements in array")};
    }
    return event;
}

std::string invalid_event_args(std::string_view command, std::string_view reason) {
    return "invalid args `event` for command `" + std::string{command} + "`: " + std::string{reason};
}

} // namespace

std::expected<Event, std::string> deserialize_event_from_map(const nlohmann::json::object_t& object) {
    Event event;
    MetEventFields met;
    // Members are visited in the object's key order, so when several members are bad, the first
    // key in that order decides the error.
    for (const auto& [key, value] : object) {
        const auto field = identify_event_field(key);
        if (!field) {
            return std::unexpected{field.error()};
        }
        const auto index = static_cast<std::size_t>(*field);
        if (met.test(index)) {
            return std::unexpected{duplicate_field(key)};
        }
        met.set(index);
        if (auto read = read_event_field(event, *field, found_in(value)); !read) {
            return std::unexpected{std::move(read.error())};
        }
    }
    // The required fields are checked after all members have been read; an unknown or duplicate
    // key is reported before a missing one.
    if (auto required = check_required_event_fields(met); !required) {
        return std::unexpected{std::move(required.error())};
    }
    return event;
}

std::expected<Event, std::string> deserialize_event_from_value(const nlohmann::json& value) {
    // get_ptr answers null unless the value holds that type, so only one branch can run.
    if (const auto* object = value.get_ptr<const nlohmann::json::object_t*>()) {
        return deserialize_event_from_map(*object);
    }
    if (const auto* elements = value.get_ptr<const nlohmann::json::array_t*>()) {
        return deserialize_event_from_array(*elements);
    }
    return std::unexpected{invalid_type(found_in(value), event_expecting())};
}

std::expected<Event, std::string> event_argument(std::string_view command, const trellis::InvokeArgs& args) {
    const std::string name{command};
    // Only the JSON alternative of the call's arguments can carry an event; any other payload gets
    // the bytes-payload text.
    const auto* json = std::get_if<nlohmann::json>(&args);
    if (json == nullptr) {
        return std::unexpected{invalid_event_args(
            command,
            "command " + name + " expected a value for key event but the IPC call used a bytes payload")};
    }
    // A payload that is not an object gets the same missing-key text as an object without `event`.
    if (json->is_object()) {
        if (const auto member = json->find("event"); member != json->end()) {
            auto event = deserialize_event_from_value(*member);
            if (!event) {
                return std::unexpected{invalid_event_args(command, event.error())};
            }
            return event;
        }
    }
    return std::unexpected{invalid_event_args(command, "command " + name + " missing required key event")};
}

} // namespace varnu::recording_diagnostics
