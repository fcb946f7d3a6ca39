/*
 * Converts between the window-state JSON text and the label-keyed map of saved windows. Parsing
 * rejects the whole file at the first window with a missing or mistyped member, naming the window
 * and member in the message. Formatting writes each window's ten members in a fixed order.
 */
#include "framework/facilities/window_state_file.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "framework/values/json_text.hpp"

namespace trellis {
namespace {

template <class Integer>
std::expected<Integer, std::string> read_integer(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::unexpected{std::string{"\""} + key + "\" is missing"};
    }
    // Floats and non-numbers fail both tests. Example for int32: -5 is integer but not unsigned
    // and in range; 3000000000 is unsigned and above the maximum. For uint32, -1 fails because it
    // is below the minimum 0.
    const bool fits =
        (found->is_number_unsigned() && found->get<std::uint64_t>() <= std::numeric_limits<Integer>::max()) ||
        (found->is_number_integer() && !found->is_number_unsigned() &&
         found->get<std::int64_t>() >= std::numeric_limits<Integer>::min() &&
         found->get<std::int64_t>() <= std::numeric_limits<Integer>::max());
    if (!fits) {
        // Both instantiations used here are 32-bit, which the fixed wording relies on.
        return std::unexpected{std::string{"\""} + key + "\" is not a " +
                               (std::numeric_limits<Integer>::is_signed ? "signed" : "unsigned") +
                               " 32-bit integer"};
    }
    // Read as int64 once the range check has passed, so the value fits Integer exactly.
    return static_cast<Integer>(found->get<std::int64_t>());
}

std::expected<bool, std::string> read_bool(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    // A missing key and a non-boolean give the same message.
    if (found == object.end() || !found->is_boolean()) {
        return std::unexpected{std::string{"\""} + key + "\" is not a boolean"};
    }
    return found->get<bool>();
}

std::expected<SavedWindowState, std::string> read_state(const nlohmann::json& object) {
    if (!object.is_object()) {
        return std::unexpected{std::string{"not an object"}};
    }
    SavedWindowState state;
    std::string error;
    // Keeps only the first failure: once error is set, later reads are ignored. This relies on
    // each error message being non-empty, which every reader's message is.
    const auto take = [&](auto read, auto& member) {
        if (!error.empty()) {
            return;
        }
        if (read) {
            member = *read;
        } else {
            error = read.error();
        }
    };
    // Members beyond these ten are not checked.
    take(read_integer<std::uint32_t>(object, "width"), state.width);
    take(read_integer<std::uint32_t>(object, "height"), state.height);
    take(read_integer<std::int32_t>(object, "x"), state.x);
    take(read_integer<std::int32_t>(object, "y"), state.y);
    take(read_integer<std::int32_t>(object, "prev_x"), state.prev_x);
    take(read_integer<std::int32_t>(object, "prev_y"), state.prev_y);
    take(read_bool(object, "maximized"), state.maximized);
    take(read_bool(object, "visible"), state.visible);
    take(read_bool(object, "decorated"), state.decorated);
    take(read_bool(object, "fullscreen"), state.fullscreen);
    if (!error.empty()) {
        return std::unexpected{error};
    }
    return state;
}

} // namespace

std::expected<SavedWindowStates, std::string> parse_window_state_file(std::string_view text) {
    auto parsed = parse_json_text(text);
    if (!parsed) {
        return std::unexpected{std::move(parsed.error())};
    }
    const auto& document = *parsed;
    if (!document.is_object()) {
        return std::unexpected{std::string{"not a JSON object"}};
    }
    SavedWindowStates states;
    for (const auto& [label, value] : document.items()) {
        auto state = read_state(value);
        if (!state) {
            // One bad window rejects the whole file, so initialisation ignores all of it.
            return std::unexpected{"window \"" + label + "\": " + state.error()};
        }
        states.emplace(label, *state);
    }
    return states;
}

std::string format_window_state_file(const SavedWindowStates& states) {
    // ordered_json keeps the members in insertion order; windows come in the map's sorted label
    // order.
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    for (const auto& [label, state] : states) {
        document[label] = nlohmann::ordered_json{
            {"width", state.width},
            {"height", state.height},
            {"x", state.x},
            {"y", state.y},
            {"prev_x", state.prev_x},
            {"prev_y", state.prev_y},
            {"maximized", state.maximized},
            {"visible", state.visible},
            {"decorated", state.decorated},
            {"fullscreen", state.fullscreen},
        };
    }
    // Invalid UTF-8 in a label is replaced rather than throwing, and non-ASCII text is kept as is
    // instead of escaped.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace trellis
