/*
 * Guards the diagnostics commands with two checks: a caller check that admits only the "main"
 * window with a user id that UuidText::parse accepts, and a fixed list of the event kinds a page
 * may append. Both are exact text comparisons, with no case folding or trimming.
 */
#include "recording_diagnostics/diagnostic_context.hpp"

#include <algorithm>
#include <array>

namespace varnu::recording_diagnostics {

std::expected<UuidText, std::string> check_diagnostic_context(std::string_view window,
                                                              std::string_view user_id) {
    // Both failures give the same text, so the caller cannot tell from the error which of the two
    // checks refused.
    if (window != "main") {
        return std::unexpected{std::string{invalid_context_text}};
    }
    // UuidText::parse decides what counts as UUID text; the parsed value is answered, not the raw
    // `user_id`.
    auto checked = UuidText::parse(user_id);
    if (!checked) {
        return std::unexpected{std::string{invalid_context_text}};
    }
    return std::move(*checked);
}

bool is_accepted_kind(std::string_view kind) {
    // Found by linear search, exact match only. Of the kinds compaction treats as incidents,
    // capture_error and storage_error are here; unclean_exit, heartbeat_missing and
    // webview_process_failed are not in this list.
    static constexpr std::array<std::string_view, 13> accepted{"start",
                                                               "heartbeat",
                                                               "stop",
                                                               "pause",
                                                               "resume",
                                                               "recording",
                                                               "blur",
                                                               "focus",
                                                               "chunk_saved",
                                                               "capture_error",
                                                               "storage_error",
                                                               "pill_show_requested",
                                                               "pill_hide_requested"};
    return std::ranges::find(accepted, kind) != accepted.end();
}

} // namespace varnu::recording_diagnostics
