#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "window_capture/top_level_window.hpp"

namespace varnu::window_capture {

enum class WindowSelectionError {
    NoMeetingApp,  // no meeting application has a window on screen
    NoLargeWindow, // it has, but none is large enough to be a shared screen
};

// The sentence the capture answers for a selection failure.
std::string_view selection_error_message(WindowSelectionError error);

// True when `app_name` is one of the meeting applications' names, ignoring ASCII case only.
bool is_meeting_app(std::string_view app_name);

// The `id` of the largest on-screen, non-tool window of at least 320 × 240 that belongs to a meeting
// application; the lower `id` wins between equal areas.
[[nodiscard]] std::expected<std::uint32_t, WindowSelectionError>
select_meeting_window(std::span<const WindowCandidate> candidates);

} // namespace varnu::window_capture
