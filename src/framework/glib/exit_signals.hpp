#pragma once

#include <csignal>
#include <cstddef>
#include <functional>

#include <glib.h>

#include "framework/runtime/file_descriptor.hpp"

namespace trellis::glib {

// SIGTERM, SIGINT and SIGHUP: the signals an ExitSignalWatch holds, and takes in unless ignored.
sigset_t exit_signal_set();

// From its making on, SIGTERM, SIGINT and SIGHUP no longer end the process: they are held (blocked) and the
// main loop takes each one in and hands it to the handler that is forwarded to, if any, and otherwise drops
// it. Made on the main thread at the start of the process and kept to its end, it covers start-up (a signal
// that comes before the loop runs waits for it) and the exit: a desktop that ends a session sends SIGTERM and
// at once SIGHUP, and the second must not cut short the exit that the first began.
//
// Held rather than caught, so that every thread started later and every process the engine starts inherit
// them held: a terminal's Ctrl-C or a session's end reaches the whole process group, and an engine process
// that it ended while starting would take the shell down with it. The engine's processes end when the shell
// ends them or is gone. A thread that lets them in (a library's, or one starting a program for the user)
// passes each one on to the main thread.
//
// One that is ignored when the watch is made (nohup ignores SIGHUP, a script's background job SIGINT) is left
// ignored: the program was meant to outlive it. It is held all the same, and never taken in.
//
// Once gone, it lets the signals in again as before and drops those that came and were not taken in, unless
// it held them for a restart.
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

    // From now on the loop no longer takes the signals in: each one waits, pending, until the watch of the
    // image that this process execs next takes it in (they stay held through the exec). For good: for the
    // exit of a restart.
    void hold_for_restart();
    // Whether a signal has come and waits.
    [[nodiscard]] bool signal_held() const;

private:
    bool watched(int signal) const;

    static gboolean take_in(gint descriptor, GIOCondition conditions, gpointer watch);
    void stop_taking_in();

    std::function<void()> m_handler;
    sigset_t m_watched;
    sigset_t m_previous_mask;
    FileDescriptor m_signals{-1};
    bool m_held_for_restart = false;
    unsigned int m_source = 0;
    static constexpr std::size_t signal_count = 3;
    struct sigaction m_previous_actions[signal_count] = {};
};

// While it lives, the calling thread lets the exit signals in, so that a program it starts for the user (a
// browser for a link) starts with them as a program normally does, and ends with the session. A signal that
// comes meanwhile is passed on to the main thread, where the watch takes it in.
class ExitSignalsLetIn {
public:
    ExitSignalsLetIn();
    ~ExitSignalsLetIn();

    ExitSignalsLetIn(const ExitSignalsLetIn&) = delete;
    ExitSignalsLetIn& operator=(const ExitSignalsLetIn&) = delete;

private:
    sigset_t m_previous_mask;
};

} // namespace trellis::glib
