#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnu::window_capture {

// One top-level window that the user can currently see.
struct TopLevelWindow {
    std::string app_name; // base name of the owning process's executable; empty when unknown
    std::optional<std::string> window_title;
    double width = 0.0;
    double height = 0.0;
    std::uint32_t id = 0; // low 32 bits of `handle`
    std::uint32_t tool_window = 0;
    bool on_screen = false;
    std::uint64_t handle = 0; // the platform's window handle (an X window id on X11)
};

// What the meeting-window selection ranks: a `TopLevelWindow` without its handle.
struct WindowCandidate {
    std::string app_name;
    std::optional<std::string> window_title;
    double width = 0.0;
    double height = 0.0;
    std::uint32_t id = 0;
    std::uint32_t tool_window = 0;
    bool on_screen = false;

    friend bool operator==(const WindowCandidate&, const WindowCandidate&) = default;
};

// One candidate per window, in the same order.
std::vector<WindowCandidate> collect_window_candidates(const std::vector<TopLevelWindow>& windows);

// Lists the top-level windows the user can currently see, in the platform's enumeration order. A
// failure part-way is not reported: the windows found until then are the answer.
class WindowEnumerator {
public:
    virtual ~WindowEnumerator() = default;
    virtual std::vector<TopLevelWindow> enumerate_top_level_windows() = 0;
};

} // namespace varnu::window_capture
