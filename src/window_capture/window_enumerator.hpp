#pragma once

#include <vector>

#include "window_capture/top_level_window.hpp"

namespace varnu::window_capture {

// Lists the top-level windows the user can currently see, in the platform's enumeration order. A
// failure part-way is not reported: the windows found until then are the answer.
class WindowEnumerator {
public:
    virtual ~WindowEnumerator() = default;
    virtual std::vector<TopLevelWindow> enumerate_top_level_windows() = 0;
};

} // namespace varnu::window_capture
