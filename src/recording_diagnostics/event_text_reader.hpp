#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "recording_diagnostics/event.hpp"
#include "recording_diagnostics/field_readers.hpp"
#include "recording_diagnostics/sax_tokens.hpp"

namespace varnu::recording_diagnostics {

// Reads one Event from the JSON reader's tokens, straight from a line's text: an object of the seven keys
// (each at most once; any other key is an error) or an array of exactly seven elements.
class EventTextReader {
public:
    // True once the event's closing bracket has been accepted.
    bool done() const { return m_state == State::done; }

    [[nodiscard]] std::expected<void, std::string> accept(const Token& token);

    Event take() { return std::move(m_event); }

private:
    enum class State { expect_value, expect_key, expect_member_value, expect_element, done };

    [[nodiscard]] std::expected<void, std::string> accept_key_or_end(const Token& token);
    [[nodiscard]] std::expected<void, std::string> accept_element_or_end(const Token& token);

    State m_state = State::expect_value;
    Event m_event;
    MetEventFields m_met;
    EventField m_pending = EventField::at;
    std::size_t m_position = 0;
};

// Reads a whole text that holds one event (the nested event of a journal line, on its own).
[[nodiscard]] std::expected<Event, std::string> deserialize_event(std::string_view text);

} // namespace varnu::recording_diagnostics
