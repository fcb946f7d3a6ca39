/*
 * Reads JSON sent by the pages and writes JSON text. parse_json_text first refuses raw NUL bytes,
 * then tries the fast reader, then falls back to nlohmann's SAX parser behind a depth-limited
 * builder whose message becomes the error. to_script_literal and byte_array_json go the other way,
 * from a value or bytes to text.
 */
#include "framework/values/json_text.hpp"

#include <algorithm>
#include <exception>
#include <optional>

#include "framework/values/json_fast_reader.hpp"

namespace trellis {
namespace {

using Json = nlohmann::json;

// Builds the value with nlohmann's own DOM builder and stops at the first container that goes too deep.
class DepthLimitedBuilder {
public:
    // false stops the wrapped builder from throwing, so failures come back as false returns.
    DepthLimitedBuilder(Json& result, std::size_t max_depth)
        : m_builder{result, false}, m_max_depth{max_depth} {}

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return m_builder.number_float(value, text);
    }
    bool string(Json::string_t& value) { return m_builder.string(value); }
    bool binary(Json::binary_t& value) { return m_builder.binary(value); }
    // Depth is counted before the container is built: with max_depth 128, the 128th nested level
    // is accepted and the 129th fails.
    bool start_object(std::size_t size) { return enter() && m_builder.start_object(size); }
    bool key(Json::string_t& value) { return m_builder.key(value); }
    bool end_object() {
        // Each end undoes the increment its start made in enter.
        --m_depth;
        return m_builder.end_object();
    }
    bool start_array(std::size_t size) { return enter() && m_builder.start_array(size); }
    bool end_array() {
        --m_depth;
        return m_builder.end_array();
    }
    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const std::exception& error) {
        // Kept so parse_json_text can report the parser's own message.
        m_error = error.what();
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    bool enter() {
        if (++m_depth > m_max_depth) {
            m_error = "JSON nested deeper than " + std::to_string(m_max_depth) + " levels";
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    std::size_t m_max_depth;
    std::size_t m_depth = 0;
    std::string m_error;
};

// The strict reader takes a raw NUL byte for the end of the text and would accept what stands before it.
std::optional<std::string> raw_nul_error(std::string_view text) {
    const auto nul = text.find('\0');
    if (nul == std::string_view::npos) {
        return std::nullopt;
    }
    const auto before = text.substr(0, nul);
    const auto line = std::ranges::count(before, '\n') + 1;
    const auto line_start = before.rfind('\n');
    const auto column = nul - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
    return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
           ": raw NUL byte";
}

} // namespace

std::expected<nlohmann::json, std::string> parse_json_text(std::string_view text, std::size_t max_depth,
                                                           std::size_t readable_past_end) {
    // Checked before either reader, so a prefix that stands before a NUL is never taken for the
    // whole text.
    if (auto nul = raw_nul_error(text)) {
        return std::unexpected{std::move(*nul)};
    }
    // The fast reader returns nothing for any text it does not take, and the strict reader then
    // decides and words the error.
    if (auto fast = read_json_fast(text, readable_past_end, max_depth)) {
        return std::move(*fast);
    }
    Json result;
    DepthLimitedBuilder builder{result, max_depth};
    // The final true makes the parser require that the whole text be consumed.
    if (!Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true)) {
        // When the builder recorded no message, the error falls back to "malformed JSON".
        return std::unexpected{builder.error().empty() ? std::string{"malformed JSON"} : builder.error()};
    }
    return result;
}

std::string to_script_literal(const nlohmann::json& value) {
    // Compact output (-1), with every non-ASCII character escaped and invalid UTF-8 replaced
    // instead of throwing.
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string byte_array_json(std::span<const std::uint8_t> bytes) {
    std::string text;
    // At most three digits and a comma per byte, plus the two brackets.
    text.reserve(bytes.size() * 4 + 2);
    text.push_back('[');
    for (const auto byte : bytes) {
        // Written without leading zeros: 205 gives "205", 42 gives "42" and 7 gives "7".
        if (byte >= 100) {
            text.push_back(static_cast<char>('0' + byte / 100));
        }
        if (byte >= 10) {
            text.push_back(static_cast<char>('0' + byte / 10 % 10));
        }
        text.push_back(static_cast<char>('0' + byte % 10));
        text.push_back(',');
    }
    // Drops the trailing comma; empty input stays "[]".
    if (!bytes.empty()) {
        text.pop_back();
    }
    text.push_back(']');
    return text;
}

} // namespace trellis
