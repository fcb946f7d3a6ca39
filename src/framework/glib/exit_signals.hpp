#pragma once

#include <functional>
#include <vector>

namespace trellis::glib {

// While it lives, SIGTERM, SIGINT and SIGHUP no longer end the process: each calls `on_signal` from the
// main loop instead. Once it is gone they end the process again, so a second signal during a slow shut-down
// still does.
class ExitSignalWatch {
public:
    explicit ExitSignalWatch(std::function<void()> on_signal);
    ~ExitSignalWatch();

    ExitSignalWatch(const ExitSignalWatch&) = delete;
    ExitSignalWatch& operator=(const ExitSignalWatch&) = delete;

private:
    std::function<void()> m_on_signal;
    std::vector<unsigned int> m_sources;
};

} // namespace trellis::glib
