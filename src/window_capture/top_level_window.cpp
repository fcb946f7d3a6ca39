/*
 * Turns enumerated windows into selection candidates one for one and in the same order, copying
 * every field except the platform handle.
 */
#include "window_capture/top_level_window.hpp"

namespace varnu::window_capture {

std::vector<WindowCandidate> collect_window_candidates(const std::vector<TopLevelWindow>& windows) {
    std::vector<WindowCandidate> candidates;
    candidates.reserve(windows.size());
    for (const auto& window : windows) {
        candidates.push_back(WindowCandidate{
            .app_name = window.app_name,
            .window_title = window.window_title,
            .width = window.width,
            .height = window.height,
            .id = window.id,
            .tool_window = window.tool_window,
            .on_screen = window.on_screen,
        });
    }
    return candidates;
}

} // namespace varnu::window_capture
