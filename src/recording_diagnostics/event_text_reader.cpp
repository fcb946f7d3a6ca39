/*
 * Implements EventTextReader's token-by-token parse of an event. It is used both nested inside a
 * journal line and, through deserialize_event, for a text that holds an event alone. Object keys
 * are looked up with identify_event_field and marked in m_met before their value arrives. Array
 * elements fill the fields by position through read_event_field.
 */
#include "recording_diagnostics/event_text_reader.hpp"

namespace varnu::recording_diagnostics {

std::expected<void, std::string> EventTextReader::accept(const Token& token) {
    switch (m_state) {
    case State::expect_value:
        if (token.kind == TokenKind::start_object) {
            m_state = State::expect_key;
            return {};
        }
        if (token.kind == TokenKind::start_array) {
            m_state = State::expect_element;
            return {};
        }
        return std::unexpected{invalid_type(token.found, event_expecting())};
    case State::expect_key:
        return accept_key_or_end(token);
    case State::expect_member_value:
        // The state goes back to expect_key before the value is read, so the reader is ready for
        // the next key.
        m_state = State::expect_key;
        return read_event_field(m_event, m_pending, token.found);
    case State::expect_element:
        return accept_element_or_end(token);
    case State::done:
        break;
    }
    return std::unexpected{std::string{"trailing characters"}};
}

std::expected<void, std::string> EventTextReader::accept_key_or_end(const Token& token) {
    if (token.kind == TokenKind::end_object) {
        m_state = State::done;
        // Only at, kind and recordingId must be present; optional members left out stay empty.
        return check_required_event_fields(m_met);
    }
    const auto key = std::get<std::string_view>(token.found);
    const auto field = identify_event_field(key);
    // Unlike the entry reader, this reader refuses an unknown key; the error lists the accepted
    // keys.
    if (!field) {
        return std::unexpected{field.error()};
    }
    const auto index = static_cast<std::size_t>(*field);
    if (m_met.test(index)) {
        return std::unexpected{duplicate_field(key)};
    }
    m_met.set(index);
    m_pending = *field;
    m_state = State::expect_member_value;
    return {};
}

std::expected<void, std::string> EventTextReader::accept_element_or_end(const Token& token) {
    if (token.kind == TokenKind::end_array) {
        // The array form has no optional tail, so all seven elements are required. The error
        // reports how many elements were read.
        if (m_position < event_field_count) {
            return std::unexpected{invalid_length(m_position, event_with_seven_elements)};
        }
        m_state = State::done;
        return {};
    }
    if (m_position == event_field_count) {
        return std::unexpected{std::string{"trailing characters"}};
    }
    return read_event_field(m_event, static_cast<EventField>(m_position++), token.found);
}

std::expected<Event, std::string> deserialize_event(std::string_view text) {
    auto reader = read_json_text<EventTextReader>(text);
    if (!reader) {
        return std::unexpected{std::move(reader.error())};
    }
    return reader->take();
}

} // namespace varnu::recording_diagnostics
