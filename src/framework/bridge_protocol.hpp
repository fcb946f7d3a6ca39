#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "framework/invoke_call.hpp"

// The wire form of a page's call: the page API POSTs to "trellis-ipc://localhost/<command, percent-encoded>"
// with the marker header and the arguments as the body (JSON text, or raw bytes with their own content type).
// The answer is the body of that same response: {"ok":value} or {"err":"text"}.
namespace trellis::bridge {

inline constexpr std::string_view scheme = "trellis-ipc";
inline constexpr std::string_view marker_header = "Trellis-Invoke";
inline constexpr std::string_view json_content_type = "application/json";
inline constexpr std::string_view bytes_content_type = "application/octet-stream";

// A body of this size or more is refused without being read further.
inline constexpr std::size_t max_body_bytes = std::size_t{64} * 1024 * 1024;

// The command name from the request URI's path ("/<percent-encoded name>"), decoded byte for byte.
std::expected<std::string, std::string> command_from_path(std::string_view path);

// The arguments from the body. An empty JSON body stands for {} (a call without arguments).
std::expected<InvokeArgs, std::string> decode_arguments(std::string_view content_type, Bytes body);

std::string encode_success(const nlohmann::json& value);
// The same for an answer that is JSON text already.
std::string encode_success_text(std::string_view json_text);
std::string encode_failure(std::string_view error);

} // namespace trellis::bridge
