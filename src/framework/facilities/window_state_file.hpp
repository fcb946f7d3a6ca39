#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace trellis {

// The saved state of one window; sizes and positions in logical pixels.
struct SavedWindowState {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0; // the position before the window was maximised
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const SavedWindowState&) const = default;
};

// By window label.
using SavedWindowStates = std::map<std::string, SavedWindowState, std::less<>>;

// The window-state file: one JSON object with a member per window, each with the ten members of
// SavedWindowState. Anything else is an error.
[[nodiscard]] std::expected<SavedWindowStates, std::string> parse_window_state_file(std::string_view text);

// Pretty-printed with two spaces, the ten members in their fixed order, and a final line feed.
std::string format_window_state_file(const SavedWindowStates& states);

} // namespace trellis
