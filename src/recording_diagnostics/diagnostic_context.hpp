#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "recording_diagnostics/uuid_text.hpp"

namespace varnu::recording_diagnostics {

inline constexpr std::string_view invalid_context_text = "Invalid diagnostic context";
inline constexpr std::string_view invalid_event_text = "Invalid diagnostic event";
inline constexpr std::string_view journal_unavailable_text = "Journal unavailable";

// The caller check of every diagnostics command: the calling window must be "main" and `user_id` UUID text.
// Answers the user id, ready to name files, or "Invalid diagnostic context".
[[nodiscard]] std::expected<UuidText, std::string> check_diagnostic_context(std::string_view window,
                                                                            std::string_view user_id);

// One of the thirteen kinds a page may append.
bool is_accepted_kind(std::string_view kind);

} // namespace varnu::recording_diagnostics
