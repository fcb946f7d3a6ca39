/*
 * Decodes a page's call from its wire form and encodes the answer. command_from_header undoes
 * percent escapes in the command name. decode_owned_arguments first tries a fast path that keeps a
 * plain JSON string body as a string value, and otherwise hands over to decode_arguments.
 * decode_arguments enforces the size limit, picks raw bytes or JSON by media type, and parses JSON
 * with a depth limit. The encoders return an EncodedAnswer whose fixed head and tail surround the
 * value text, and joined() concatenates the pieces only when one buffer is needed.
 */
#include "framework/bridge/bridge_protocol.hpp"

#include "framework/values/ascii.hpp"
#include "framework/values/json_fast_reader.hpp"
#include "framework/values/json_text.hpp"

namespace trellis::bridge {
namespace {

// The media type without parameters, lower-cased ("Application/JSON; charset=utf-8" -> "application/json").
std::string media_type(std::string_view content_type) {
    // With no ';' present, find gives npos and substr keeps the whole value.
    const auto end = content_type.find(';');
    auto type = content_type.substr(0, end);
    // Spaces and tabs are trimmed at both ends, so " application/json ; charset=utf-8" still
    // matches.
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) {
        type.remove_suffix(1);
    }
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) {
        type.remove_prefix(1);
    }
    return ascii_lowered(type);
}

} // namespace

std::expected<std::string, std::string> command_from_header(std::string_view value) {
    std::string command;
    command.reserve(value.size());
    // Example: "a%2Fb" decodes to "a/b". Decoded bytes are not checked further, so "%00" yields a
    // NUL byte in the name.
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (value[index] != '%') {
            command.push_back(value[index]);
            continue;
        }
        // A '%' without two hex digits after it fails: for "a%2" the low digit would sit at index
        // 3, which is not below size 3, so low is -1.
        const int high = index + 1 < value.size() ? hex_digit_value(value[index + 1]) : -1;
        const int low = index + 2 < value.size() ? hex_digit_value(value[index + 2]) : -1;
        if (high < 0 || low < 0) {
            return std::unexpected{"malformed bridge message: bad escape in the command name"};
        }
        // "%2F" gives 2 * 16 + 15 = 47, which is '/'.
        command.push_back(static_cast<char>(high * 16 + low));
        // Skips both digits; the loop's increment then moves past the escape.
        index += 2;
    }
    return command;
}

std::expected<InvokeArgs, std::string> decode_arguments(std::string_view content_type,
                                                        std::span<const std::uint8_t> body,
                                                        std::size_t readable_past_end) {
    // The limit is checked before the content type, so an oversized body is refused whatever its
    // type, and a body of exactly max_body_bytes is refused too.
    if (body.size() >= max_body_bytes) {
        return std::unexpected{std::string{payload_too_large}};
    }
    const auto type = media_type(content_type);
    if (type == bytes_content_type) {
        return InvokeArgs{Bytes{body.begin(), body.end()}};
    }
    // Any other media type is refused, including an empty Content-Type, and the error quotes the
    // lowered type.
    if (type != json_content_type) {
        return std::unexpected{"malformed bridge message: unsupported content type \"" + type + "\""};
    }
    if (body.empty()) {
        return InvokeArgs{nlohmann::json::object()};
    }
    const std::string_view text{reinterpret_cast<const char*>(body.data()), body.size()};
    // The slack past the end is passed through, so the parser can decide whether to read in place.
    auto parsed = parse_json_text(text, max_json_depth, readable_past_end);
    if (!parsed) {
        return std::unexpected{"malformed bridge message: " + parsed.error()};
    }
    return InvokeArgs{std::move(*parsed)};
}

std::expected<InvokeArgs, std::string> decode_owned_arguments(std::string_view content_type,
                                                              std::string body) {
    // The slack past the end is measured before the fast path gets a chance to change body.
    const auto readable_past_end = body.capacity() - body.size();
    // The size check comes first, so an oversized body skips the fast path and receives
    // payload_too_large from decode_arguments. Only JSON bodies that unquote_plain_json_string
    // accepts take the fast path.
    if (body.size() < max_body_bytes && media_type(content_type) == json_content_type &&
        unquote_plain_json_string(body)) {
        return InvokeArgs{nlohmann::json(std::move(body))};
    }
    return decode_arguments(content_type, {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()},
                            readable_past_end);
}

// Reserving size() lets one allocation hold everything. For a byte answer, only bytes is
// non-empty.
std::string EncodedAnswer::joined() const {
    std::string body;
    body.reserve(size());
    body.append(head).append(value).append(tail).append(bytes.begin(), bytes.end());
    return body;
}

EncodedAnswer encode_success(const nlohmann::json& value) {
    // The text has no indentation and no ASCII escaping. The replace handler substitutes invalid
    // UTF-8 in strings instead of throwing.
    return encode_success_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

EncodedAnswer encode_success_text(std::string json_text) {
    // Example: the text "42" is sent as {"ok":42}. The text is not checked to be JSON.
    return {R"({"ok":)", std::move(json_text), "}", {}, json_content_type};
}

EncodedAnswer encode_success_bytes(Bytes bytes) {
    return {{}, {}, {}, std::move(bytes), bytes_content_type};
}

// The error is dumped as a JSON string so that quotes are escaped: bad "x" becomes {"err":"bad
// \"x\""}.
EncodedAnswer encode_failure(std::string_view error) {
    return {R"({"err":)",
            nlohmann::json(error).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
            "}",
            {},
            json_content_type};
}

} // namespace trellis::bridge
