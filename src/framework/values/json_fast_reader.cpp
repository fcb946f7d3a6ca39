#include "framework/values/json_fast_reader.hpp"

#include <algorithm>
#include <simdjson.h>

namespace trellis {
namespace {

static_assert(json_read_ahead_bytes >= simdjson::SIMDJSON_PADDING);

using Json = nlohmann::json;

// Builds the strict reader's value from the parsed document. Recursion is bounded: the parser refused
// anything deeper than the caller's limit.
class Converter {
public:
    explicit Converter(std::string_view text) : m_text{text} {}

    Json convert(simdjson::dom::element element) {
        switch (element.type()) {
        case simdjson::dom::element_type::ARRAY: {
            Json array = Json::array();
            const simdjson::dom::array elements = element.get_array().value_unsafe();
            array.get_ref<Json::array_t&>().reserve(elements.size());
            for (const auto item : elements) {
                array.push_back(convert(item));
            }
            return array;
        }
        case simdjson::dom::element_type::OBJECT: {
            Json object = Json::object();
            // Held by value: value_unsafe() refers into the temporary result.
            const simdjson::dom::object fields = element.get_object().value_unsafe();
            for (const auto field : fields) {
                object[std::string{field.key}] = convert(field.value);
            }
            return object;
        }
        case simdjson::dom::element_type::INT64:
            return integer(element.get_int64().value_unsafe());
        case simdjson::dom::element_type::UINT64:
            return Json(element.get_uint64().value_unsafe());
        case simdjson::dom::element_type::DOUBLE:
            return Json(element.get_double().value_unsafe());
        case simdjson::dom::element_type::STRING:
            return Json(std::string{element.get_string().value_unsafe()});
        case simdjson::dom::element_type::BOOL:
            return Json(element.get_bool().value_unsafe());
        case simdjson::dom::element_type::NULL_VALUE:
            break;
        }
        return Json(nullptr);
    }

    // True when the value may differ from the strict reader's: a zero that may have been written "-0",
    // which the strict reader keeps signed and the parsed document does not tell apart.
    bool ambiguous() const { return m_ambiguous; }

private:
    Json integer(std::int64_t value) {
        if (value == 0 && !m_text_searched) {
            m_text_searched = true; // once: a text of many zeros is searched once, not once per zero
            m_ambiguous = m_text.find("-0") != std::string_view::npos;
        }
        // The strict reader keeps every non-negative integer unsigned.
        return value >= 0 ? Json(static_cast<std::uint64_t>(value)) : Json(value);
    }

    std::string_view m_text;
    bool m_text_searched = false;
    bool m_ambiguous = false;
};

bool is_json_whitespace(char character) {
    return character == ' ' || character == '\t' || character == '\n' || character == '\r';
}

// 1 for a byte that a JSON string cannot hold as it stands: a quote, a backslash or a control character.
unsigned char needs_escape(char character) {
    const auto byte = static_cast<unsigned char>(character);
    return static_cast<unsigned char>((byte < 0x20) | (byte == '"') | (byte == '\\'));
}

// True when no byte of the text needs an escape. Checked a block at a time without branching inside the
// block, so that the compiler vectorises it. (No per-processor clones: their resolvers run before the thread
// sanitizer's runtime is ready, and the sanitized tests crash at start.)
bool copies_as_it_stands(std::string_view text) {
    constexpr std::size_t block = 256;
    std::size_t index = 0;
    for (; index + block <= text.size(); index += block) {
        unsigned char found = 0;
        for (std::size_t offset = 0; offset < block; ++offset) {
            found |= needs_escape(text[index + offset]);
        }
        if (found != 0) {
            return false;
        }
    }
    for (; index < text.size(); ++index) {
        if (needs_escape(text[index]) != 0) {
            return false;
        }
    }
    return true;
}

// The characters of a text that is one JSON string without escapes, between its quotes.
std::optional<std::string_view> plain_string_content(std::string_view text) {
    const auto first = std::find_if_not(text.begin(), text.end(), is_json_whitespace);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), is_json_whitespace).base();
    if (last - first < 2 || *first != '"' || *(last - 1) != '"') {
        return std::nullopt;
    }
    const std::string_view content{first + 1, last - 1};
    if (!copies_as_it_stands(content) || !simdjson::validate_utf8(content)) {
        return std::nullopt;
    }
    return content;
}

} // namespace

bool unquote_plain_json_string(std::string& text) {
    const auto content = plain_string_content(text);
    if (!content) {
        return false;
    }
    const auto begin = static_cast<std::size_t>(content->data() - text.data());
    text.resize(begin + content->size());
    text.erase(0, begin);
    return true;
}

std::optional<nlohmann::json> read_json_fast(std::string_view text, std::size_t readable_past_end,
                                             std::size_t max_depth) {
    if (const auto content = plain_string_content(text)) {
        return Json(std::string{*content});
    }
    simdjson::dom::parser parser;
    if (parser.allocate(text.size(), max_depth) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    const bool in_place = readable_past_end >= simdjson::SIMDJSON_PADDING;
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size(), !in_place).get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    Converter converter{text};
    auto value = converter.convert(root);
    if (converter.ambiguous()) {
        return std::nullopt;
    }
    return value;
}

} // namespace trellis
