#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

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
    pid_t m_server = -1;
    pid_t m_window_manager = -1;
};

} // namespace varnu::testing
