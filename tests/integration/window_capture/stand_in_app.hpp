#pragma once

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "started_process.hpp"
#include "support/temp_directory.hpp"

namespace varnu::testing {

// The windows the window manager lists as its clients on the current display, or nothing while no window
// manager has published the list.
std::optional<std::vector<unsigned long>> window_manager_clients();

// The stand-in meeting application, running as an executable named `zoom` (a copy, not a link:
// /proc/PID/exe names the file a link points to). Stopped when destroyed.
class StandInApp {
public:
    static std::unique_ptr<StandInApp> start(unsigned int width, unsigned int height,
                                             std::vector<std::string> extra_arguments = {});
    StandInApp(const StandInApp&) = delete;
    StandInApp& operator=(const StandInApp&) = delete;
    ~StandInApp() = default;

    unsigned long window() const { return m_window; }
    pid_t pid() const { return m_process->pid(); }

private:
    StandInApp() = default;

    trellis::testing::TempDirectory m_folder;
    std::optional<StartedProcess> m_process; // stopped before its folder goes
    unsigned long m_window = 0;
};

} // namespace varnu::testing
