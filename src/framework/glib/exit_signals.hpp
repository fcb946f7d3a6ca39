#pragma once

#include <csignal>
#include <functional>
#include <vector>

namespace trellis::glib {

// SIGTERM, SIGINT and SIGHUP: the signals an ExitSignalWatch takes in.
sigset_t exit_signal_set();

// While it lives, SIGTERM, SIGINT and SIGHUP no longer end the process: the main loop takes each one in and
// hands it to the handler that is forwarded to, if any, and otherwise drops it. Made at the start of the
// process and kept to its end, it covers start-up (a signal that comes before the loop runs waits for it)
// and the exit: a desktop that ends a session sends SIGTERM and at once SIGHUP, and the second must not cut
// short the exit that the first began. Main thread only.
//
// A restart's exit holds the signals instead: each one then waits, pending, so that the exit can tell for
// certain whether one came before it starts the new image, and one that comes later passes through the exec
// to the new image's watch rather than meet the default action while the new image loads.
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

    // From now on every signal waits, pending on the calling thread (whichever thread the system hands it
    // to), until the watch of the image that this thread execs next takes it in. The loop still hands on
    // those it had taken in before. For good: for the exit of a restart, on the main thread.
    void hold_for_restart();
    // Whether a signal has come since hold_for_restart.
    [[nodiscard]] bool signal_held() const;

private:
    std::function<void()> m_handler;
    std::vector<unsigned int> m_sources;
};

} // namespace trellis::glib
