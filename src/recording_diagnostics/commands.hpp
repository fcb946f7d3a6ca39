#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/app_handle.hpp"
#include "framework/runtime/invoke_call.hpp"
#include "recording_diagnostics/clock.hpp"
#include "recording_diagnostics/entry.hpp"
#include "recording_diagnostics/event.hpp"

namespace varnu::recording_diagnostics {

// The five diagnostics commands. `window` is the label of the calling page's window; each command answers
// "Invalid diagnostic context" unless it is "main" and `user_id` is UUID text, before touching anything.

// Stamps the event, keeps the recording in progress up to date and appends one line to the user's journal.
[[nodiscard]] std::expected<void, std::string> recording_diagnostics_append(const trellis::AppHandle& app,
                                                                            std::string_view window,
                                                                            std::string_view user_id,
                                                                            Event event);

// The user's compacted entries of the last seven days, as a JSON array with each record's members in their
// declared order; deletes expired journal files.
[[nodiscard]] std::expected<trellis::JsonText, std::string>
recording_diagnostics_read(const trellis::AppHandle& app, std::string_view window, std::string_view user_id);

// The same entries as records; `now` is the clock that ages files and entries.
[[nodiscard]] std::expected<std::vector<Entry>, std::string>
read_journal_entries(const trellis::AppHandle& app, std::string_view window, std::string_view user_id,
                     const Clock& now = unix_millis_now);

// Switches the user's journal off (the disabled marker), forgets the recording in progress and deletes every
// journal file of the user.
[[nodiscard]] std::expected<void, std::string>
recording_diagnostics_clear(const trellis::AppHandle& app, std::string_view window, std::string_view user_id);

// Switches the user's journal back on by removing the marker.
[[nodiscard]] std::expected<void, std::string> recording_diagnostics_enable(const trellis::AppHandle& app,
                                                                            std::string_view window,
                                                                            std::string_view user_id);

// Forgets the recording in progress when it is the user's.
[[nodiscard]] std::expected<void, std::string> recording_diagnostics_detach(const trellis::AppHandle& app,
                                                                            std::string_view window,
                                                                            std::string_view user_id);

} // namespace varnu::recording_diagnostics
