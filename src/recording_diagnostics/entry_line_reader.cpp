/*
 * Reads one journal line into an Entry by passing each token from read_json_text to
 * EntryLineReader::accept, a state machine over object and array forms. In the object form, known
 * keys fill fields and unknown ones are skipped however deeply they nest. In the array form,
 * elements fill the fields by position. The nested event is handed token by token to an
 * EventTextReader until that reader reports done. A bitset records which fields have been filled,
 * so duplicates and missing fields can be refused; deserialize_entry then moves the finished Entry
 * out.
 */
#include "recording_diagnostics/entry_line_reader.hpp"

#include <bitset>
#include <limits>
#include <optional>

#include "recording_diagnostics/event_text_reader.hpp"
#include "recording_diagnostics/field_readers.hpp"
#include "recording_diagnostics/sax_tokens.hpp"

namespace varnu::recording_diagnostics {

namespace {

// The entry's process id refuses any number written with a minus sign, minus zero included.
std::expected<std::uint32_t, std::string> read_entry_process_id(const Found& found) {
    // read_unsigned would accept a non-negative int64, such as a zero the tokenizer kept as
    // signed, so any int64 is refused here with the invalid-value text first.
    if (std::holds_alternative<std::int64_t>(found)) {
        return std::unexpected{invalid_value(found, expecting_u32)};
    }
    // The cap is the uint32 maximum, so 4294967296 fails with the u32 expectation text and the
    // cast below cannot narrow.
    const auto value = read_unsigned(found, std::numeric_limits<std::uint32_t>::max(), expecting_u32);
    if (!value) {
        return std::unexpected{value.error()};
    }
    return static_cast<std::uint32_t>(*value);
}

class EntryLineReader {
public:
    // Each handler checks the token and also sets the next state. A token that arrives after the
    // closing bracket finds State::done and gets "trailing characters".
    std::expected<void, std::string> accept(const Token& token) {
        switch (m_state) {
        case State::expect_value:
            return accept_start(token);
        case State::expect_key:
            return accept_key_or_end(token);
        case State::expect_member_value:
            return accept_field_value(token);
        case State::expect_element:
            return accept_element_or_end(token);
        case State::in_event:
            return accept_event_token(token);
        case State::skipping:
            skip(token);
            return {};
        case State::done:
            break;
        }
        return std::unexpected{std::string{"trailing characters"}};
    }

    // Moves the entry out, leaving the reader's copy moved-from; it is only complete after the
    // last token has been accepted without error.
    Entry take() { return std::move(m_entry); }

private:
    enum class State {
        expect_value,
        expect_key,
        expect_member_value,
        expect_element,
        in_event,
        skipping,
        done
    };

    std::expected<void, std::string> accept_start(const Token& token) {
        // m_in_array decides where each field's handler returns: expect_key for the object form,
        // expect_element for the array form.
        if (token.kind == TokenKind::start_object) {
            m_in_array = false;
            m_state = State::expect_key;
            return {};
        }
        if (token.kind == TokenKind::start_array) {
            m_in_array = true;
            m_state = State::expect_element;
            return {};
        }
        return std::unexpected{invalid_type(token.found, entry_expecting())};
    }

    std::expected<void, std::string> accept_key_or_end(const Token& token) {
        // Closing the object is the only point where required fields are checked; the array form
        // checks its length instead.
        if (token.kind == TokenKind::end_object) {
            m_state = State::done;
            return check_required_fields();
        }
        // Any token other than end_object is taken to be a key here, so its found value must hold
        // text.
        m_pending = identify_entry_field(std::get<std::string_view>(token.found));
        // Unknown keys are never recorded in m_set, so they may repeat. A known key seen a second
        // time is refused, with its key text in the error.
        if (m_pending != EntryField::other) {
            const auto index = static_cast<std::size_t>(m_pending);
            if (m_set.test(index)) {
                return std::unexpected{duplicate_field(entry_field_keys[index])};
            }
        }
        m_state = State::expect_member_value;
        return {};
    }

    std::expected<void, std::string> accept_element_or_end(const Token& token) {
        if (token.kind == TokenKind::end_array) {
            // The last field may be left out. Closing after six elements is accepted and leaves
            // os_version empty; closing after five or fewer reports the count read so far.
            if (m_position < entry_field_count - 1) {
                return std::unexpected{invalid_length(m_position, entry_with_seven_elements)};
            }
            m_state = State::done;
            return {};
        }
        // A value token after every field has been filled means the array is too long.
        if (m_position == entry_field_count) {
            return std::unexpected{std::string{"trailing characters"}};
        }
        // An array position is cast straight to EntryField, so the enum's order must match the
        // order of the array form. The array form never produces `other`.
        m_pending = static_cast<EntryField>(m_position++);
        return accept_field_value(token);
    }

    // The first token of the pending field's value.
    std::expected<void, std::string> accept_field_value(const Token& token) {
        // The depth starts at zero and skip counts this first token. A scalar leaves the depth at
        // zero and ends skipping at once; an opening bracket raises it to one.
        if (m_pending == EntryField::other) {
            m_skip_depth = 0;
            m_state = State::skipping;
            skip(token);
            return {};
        }
        // A fresh event reader is made for each event value, and it receives this same first
        // token, which must open an object or an array.
        if (m_pending == EntryField::event) {
            m_event_reader.emplace();
            m_state = State::in_event;
            return accept_event_token(token);
        }
        // The field's bit and the next state are both set before the value is read, so they change
        // even when the read fails.
        m_set.set(static_cast<std::size_t>(m_pending));
        m_state = m_in_array ? State::expect_element : State::expect_key;
        return read_scalar_field(token.found);
    }

    std::expected<void, std::string> accept_event_token(const Token& token) {
        // Errors from the nested reader pass through unchanged.
        if (auto accepted = m_event_reader->accept(token); !accepted) {
            return accepted;
        }
        // The event is stored and its field marked only after the nested reader has accepted the
        // event's closing bracket; until then every token goes to that reader.
        if (m_event_reader->done()) {
            m_entry.event = m_event_reader->take();
            m_event_reader.reset();
            m_set.set(static_cast<std::size_t>(EntryField::event));
            m_state = m_in_array ? State::expect_element : State::expect_key;
        }
        return {};
    }

    // Passes over one value of a member that Entry does not know, however deeply it nests.
    void skip(const Token& token) {
        // Example: skipping {"k":[1]} moves the depth to 1 at `{`, 2 at `[`, back to 1 at `]` and
        // to 0 at `}`. Only the last of these ends the skip.
        if (token.kind == TokenKind::start_object || token.kind == TokenKind::start_array) {
            ++m_skip_depth;
        } else if (token.kind == TokenKind::end_object || token.kind == TokenKind::end_array) {
            --m_skip_depth;
        }
        if (m_skip_depth == 0) {
            // The state always returns to expect_key, because only the object form ever skips.
            m_state = State::expect_key;
        }
    }

    std::expected<void, std::string> read_scalar_field(const Found& found) {
        switch (m_pending) {
        case EntryField::user_id:
            return store(m_entry.user_id, read_string(found));
        case EntryField::shell_version:
            return store(m_entry.shell_version, read_string(found));
        case EntryField::runtime_version:
            return store(m_entry.runtime_version, read_string(found));
        case EntryField::process_id:
            // The entry's process id uses the stricter reader above, unlike the event's process
            // id.
            return store(m_entry.process_id, read_entry_process_id(found));
        case EntryField::window:
            return store(m_entry.window, read_string(found));
        case EntryField::os_version:
            return store(m_entry.os_version, read_string(found));
        // Event values and unknown members never reach here, because accept_field_value routes
        // them elsewhere.
        case EntryField::event:
        case EntryField::other:
            break;
        }
        return {};
    }

    template <class Target, class Value>
    static std::expected<void, std::string> store(Target& target, std::expected<Value, std::string> value) {
        if (!value) {
            return std::unexpected{std::move(value.error())};
        }
        target = std::move(*value);
        return {};
    }

    // osVersion alone may be missing: it reads as the empty text.
    std::expected<void, std::string> check_required_fields() const {
        // Every field except the last must have its bit set; the first one missing is named in the
        // error, using its key text from entry_field_keys.
        for (std::size_t index = 0; index + 1 < entry_field_count; ++index) {
            if (!m_set.test(index)) {
                return std::unexpected{missing_field(entry_field_keys[index])};
            }
        }
        return {};
    }

    State m_state = State::expect_value;
    bool m_in_array = false;
    Entry m_entry;
    // Bits indexed by EntryField, set once a field's value is accepted; tested both for duplicate
    // keys and for missing fields.
    std::bitset<entry_field_count> m_set;
    EntryField m_pending = EntryField::user_id;
    std::size_t m_position = 0;
    std::size_t m_skip_depth = 0;
    // Holds a reader only while a nested event is being read; it is reset once the event is taken.
    std::optional<EventTextReader> m_event_reader;
};

} // namespace

std::expected<Entry, std::string> deserialize_entry(std::string_view line) {
    // An error from read_json_text or from the reader's own checks is answered as its text.
    auto reader = read_json_text<EntryLineReader>(line);
    if (!reader) {
        return std::unexpected{std::move(reader.error())};
    }
    return reader->take();
}

} // namespace varnu::recording_diagnostics
