#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "framework/runtime/invoke_call.hpp"

// The wire form of a page's call: the page API POSTs to "trellis-ipc://localhost/invoke" with the command
// name, percent-encoded, as the value of the marker header (a header, unlike a path, is never normalised: "."
// and ".." stay names), and the arguments as the body (JSON text, or raw bytes with their own content type).
// The answer is the body of that same response: {"ok":value} or {"err":"text"}.
namespace trellis::bridge {

inline constexpr std::string_view scheme = "trellis-ipc";
inline constexpr std::string_view marker_header = "Trellis-Invoke";
inline constexpr std::string_view json_content_type = "application/json";
inline constexpr std::string_view bytes_content_type = "application/octet-stream";

// A body of this size or more is refused without being read further, with this error.
inline constexpr std::size_t max_body_bytes = std::size_t{64} * 1024 * 1024;
inline constexpr std::string_view payload_too_large = "payload too large: the limit is 64 MiB";

// The command name from the marker header's value (the percent-encoded name), decoded byte for byte.
[[nodiscard]] std::expected<std::string, std::string> command_from_header(std::string_view value);

// The arguments from the body. An empty JSON body stands for {} (a call without arguments). With
// `readable_past_end` >= json_read_ahead_bytes, JSON is parsed in place.
[[nodiscard]] std::expected<InvokeArgs, std::string> decode_arguments(std::string_view content_type,
                                                                      std::span<const std::uint8_t> body,
                                                                      std::size_t readable_past_end = 0);
// The same for a body given up by its reader, with at least json_read_ahead_bytes of capacity past its end:
// JSON is parsed in place, and a string argument without escapes becomes the value in the body's own buffer.
[[nodiscard]] std::expected<InvokeArgs, std::string> decode_owned_arguments(std::string_view content_type,
                                                                            std::string body);

// An answer's body as the pieces it is sent in: a value's text between a fixed head and tail, so that the
// value is handed to the engine as it stands, never copied into a larger buffer.
struct EncodedAnswer {
    std::string_view head;
    std::string value;
    std::string_view tail;
    // A byte answer travels as it is, under its own content type; head, value and tail are empty then.
    Bytes bytes;
    std::string_view content_type = json_content_type;

    std::size_t size() const { return head.size() + value.size() + tail.size() + bytes.size(); }
    std::string joined() const;
};

EncodedAnswer encode_success(const nlohmann::json& value);
// The same for an answer that is JSON text already.
EncodedAnswer encode_success_text(std::string json_text);
EncodedAnswer encode_success_bytes(Bytes bytes);
EncodedAnswer encode_failure(std::string_view error);

} // namespace trellis::bridge
