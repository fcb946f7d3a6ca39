#pragma once

#include <functional>
#include <vector>

namespace trellis::glib {

// While it lives, SIGTERM, SIGINT and SIGHUP no longer end the process: the main loop takes each one in and
// hands it to the handler that is forwarded to, if any, and otherwise drops it. Made at the start of the
// process and kept to its end, it covers start-up (a signal that comes before the loop runs waits for it)
// and the exit: a desktop that ends a session sends SIGTERM and at once SIGHUP, and the second must not cut
// short the exit that the first began. Main thread only.
//
// A restart holds the signals (blocks them) before it starts the new image: one that comes from then on stays
// pending through the exec and reaches the new image's watch, which takes them in again, rather than the
// default action while the new image loads.
class ExitSignalWatch {
public:
    ExitSignalWatch();
    ~ExitSignalWatch();

    ExitSignalWatch(const ExitSignalWatch&) = delete;
    ExitSignalWatch& operator=(const ExitSignalWatch&) = delete;

    // Hands every signal to `handler` while the answer lives; they are dropped again once it is gone.
    class Forwarding {
    public:
        explicit Forwarding(ExitSignalWatch& watch) : m_watch{watch} {}
        ~Forwarding() { m_watch.m_handler = nullptr; }

        Forwarding(const Forwarding&) = delete;
        Forwarding& operator=(const Forwarding&) = delete;

    private:
        ExitSignalWatch& m_watch;
    };
    [[nodiscard]] Forwarding forward_to(std::function<void()> handler);

    // Blocks the signals on the calling thread for good; each one that comes later waits for the watch of the
    // image that this thread execs next. The loop still hands on those it has taken in already.
    void hold_for_restart();

private:
    std::function<void()> m_handler;
    std::vector<unsigned int> m_sources;
};

} // namespace trellis::glib
