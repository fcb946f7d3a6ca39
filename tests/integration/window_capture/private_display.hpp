#pragma once

#include <memory>
#include <optional>
#include <string>

#include "started_process.hpp"

namespace varnu::testing {

// An X server of its own (Xvfb at the given size and depth) with openbox managing it; DISPLAY names it for
// as long as it lives, so that the capture and the stand-in meet there. Stopped by pid when destroyed.
class PrivateDisplay {
public:
    static std::unique_ptr<PrivateDisplay> start(unsigned int depth, unsigned int width = 1280,
                                                 unsigned int height = 1024);
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    ~PrivateDisplay();

private:
    PrivateDisplay() = default;

    std::string m_previous_display;
    std::optional<StartedProcess> m_server;
    std::optional<StartedProcess> m_window_manager;
};

} // namespace varnu::testing
