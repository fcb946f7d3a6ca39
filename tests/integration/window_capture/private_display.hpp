#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

namespace varnu::testing {

// An X server of its own (Xvfb, 1280 × 1024 at the given depth) with openbox managing it; DISPLAY names it
// for as long as it lives, so that the capture and the stand-in meet there. Stopped by pid when destroyed.
class PrivateDisplay {
public:
    static std::unique_ptr<PrivateDisplay> start(unsigned int depth);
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
