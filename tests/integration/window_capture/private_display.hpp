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

    std::string previous_display_;
    pid_t server_ = -1;
    pid_t window_manager_ = -1;
};

} // namespace varnu::testing
