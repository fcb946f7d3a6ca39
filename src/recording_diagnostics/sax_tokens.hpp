#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "recording_diagnostics/found_value.hpp"

namespace varnu::recording_diagnostics {

enum class TokenKind { value, key, start_object, end_object, start_array, end_array };

// One step of the JSON reader's walk through a text. `found` holds the scalar of a value, the decoded text of
// a key, Map for start_object and Sequence for start_array.
struct Token {
    TokenKind kind = TokenKind::value;
    Found found;
};

// Deeper nesting rejects the text: a crafted line cannot make the readers' memory grow without bound.
inline constexpr std::size_t max_nesting_depth = 128;

// The JSON reader's SAX interface, turned into Tokens for a Consumer with
//   std::expected<void, std::string> accept(const Token&).
// The first error, the consumer's or the reader's own, ends the walk and is kept.
template <class Consumer>
class SaxTokens {
public:
    explicit SaxTokens(Consumer& consumer) : m_consumer{consumer} {}

    bool null() { return forward({TokenKind::value, nullptr}); }
    bool boolean(bool value) { return forward({TokenKind::value, value}); }
    bool number_integer(nlohmann::json::number_integer_t value) {
        return forward({TokenKind::value, std::int64_t{value}});
    }
    bool number_unsigned(nlohmann::json::number_unsigned_t value) {
        return forward({TokenKind::value, std::uint64_t{value}});
    }
    bool number_float(nlohmann::json::number_float_t value, const std::string& /*text*/) {
        return forward({TokenKind::value, FloatingPoint{value}});
    }
    bool string(std::string& value) { return forward({TokenKind::value, std::string_view{value}}); }
    bool binary(nlohmann::json::binary_t& /*value*/) { return fail("unexpected binary value"); }
    bool key(std::string& value) { return forward({TokenKind::key, std::string_view{value}}); }

    bool start_object(std::size_t /*elements*/) {
        return enter() && forward({TokenKind::start_object, Map{}});
    }
    bool end_object() {
        --m_depth;
        return forward({TokenKind::end_object, Map{}});
    }
    bool start_array(std::size_t /*elements*/) {
        return enter() && forward({TokenKind::start_array, Sequence{}});
    }
    bool end_array() {
        --m_depth;
        return forward({TokenKind::end_array, Sequence{}});
    }

    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::json::exception& ex) {
        m_met_number_beyond_double = ex.id == number_overflow_error;
        return fail("syntax error near \"" + last_token + "\" at column " + std::to_string(position));
    }

    const std::string& error() const { return m_error; }
    bool met_number_beyond_double() const { return m_met_number_beyond_double; }

private:
    bool enter() {
        if (++m_depth > max_nesting_depth) {
            return fail("recursion limit exceeded");
        }
        return true;
    }

    bool forward(const Token& token) {
        if (auto accepted = m_consumer.accept(token); !accepted) {
            return fail(std::move(accepted.error()));
        }
        return true;
    }

    bool fail(std::string error) {
        if (m_error.empty()) {
            m_error = std::move(error);
        }
        return false;
    }

    // The JSON reader's code for a number it cannot hold as a double.
    static constexpr int number_overflow_error = 406;

    Consumer& m_consumer;
    std::size_t m_depth = 0;
    std::string m_error;
    bool m_met_number_beyond_double = false;
};

// `text` with every number beyond the range of double written as 0.0 instead. The JSON reader refuses such a
// number outright, yet a skipped member may hold any JSON value; and wherever a field is read, a
// floating-point number is refused just as well.
std::string with_numbers_beyond_double_as_zero(std::string_view text);

// Runs the JSON reader over the whole of `text` into a fresh Consumer; only JSON whitespace may stand around
// the one value.
template <class Consumer>
[[nodiscard]] std::expected<Consumer, std::string> read_json_text(std::string_view text) {
    // The JSON reader would skip a byte-order mark; a journal line never begins with one.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected{std::string{"expected value at line 1 column 1"}};
    }
    // The JSON reader takes a raw NUL byte for the end of the text and would accept what stands before it.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return std::unexpected{"syntax error near \"<U+0000>\" at column " + std::to_string(nul + 1)};
    }
    const auto read_once = [](std::string_view json, bool& met_number_beyond_double) {
        std::expected<Consumer, std::string> consumer{std::in_place};
        SaxTokens<Consumer> sax{*consumer};
        try {
            if (nlohmann::json::sax_parse(json.begin(), json.end(), &sax,
                                          nlohmann::json::input_format_t::json,
                                          /*strict=*/true)) {
                return consumer;
            }
        } catch (const nlohmann::json::exception& error) {
            return std::expected<Consumer, std::string>{std::unexpect, error.what()};
        }
        met_number_beyond_double = sax.met_number_beyond_double();
        return std::expected<Consumer, std::string>{std::unexpect, sax.error()};
    };
    bool met_number_beyond_double = false;
    auto read = read_once(text, met_number_beyond_double);
    if (!read && met_number_beyond_double) {
        read = read_once(with_numbers_beyond_double_as_zero(text), met_number_beyond_double);
    }
    return read;
}

} // namespace varnu::recording_diagnostics
