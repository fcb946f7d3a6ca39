#include "framework/glib/exit_signals.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

namespace trellis::glib {
namespace {

constexpr int exit_signals[] = {SIGTERM, SIGINT, SIGHUP};

// While held, a signal that the system hands to another thread is passed to the holding thread, where it
// stays pending. The main thread's id is the process id.
void pass_to_main_thread(int signal) {
    const int saved_errno = errno;
    ::syscall(SYS_tgkill, ::getpid(), ::getpid(), signal);
    errno = saved_errno;
}

gboolean on_exit_signal(gpointer handler) {
    // A GLib callback: nothing may leave by exception.
    try {
        if (const auto& forwarded = *static_cast<std::function<void()>*>(handler)) {
            forwarded();
        }
    } catch (...) {
        std::fputs("[trellis] the exit-signal handler failed\n", stderr);
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

sigset_t exit_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : exit_signals) {
        sigaddset(&set, signal);
    }
    return set;
}

ExitSignalWatch::ExitSignalWatch() {
    for (const int signal : exit_signals) {
        GSource* source = g_unix_signal_source_new(signal);
        // Ahead of the work the loop has queued, so that a signal taken in during start-up ends it before the
        // windows are made.
        g_source_set_priority(source, G_PRIORITY_HIGH);
        g_source_set_callback(source, on_exit_signal, &m_handler, nullptr);
        m_sources.push_back(g_source_attach(source, nullptr));
        g_source_unref(source);
    }
    // A restarting image held them for this one; those that came meanwhile are taken in now.
    const auto held = exit_signal_set();
    pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

ExitSignalWatch::~ExitSignalWatch() {
    // GLib puts back the default action once a signal has no source left.
    for (const auto source : m_sources) {
        g_source_remove(source);
    }
}

ExitSignalWatch::Forwarding ExitSignalWatch::forward_to(std::function<void()> handler) {
    m_handler = std::move(handler);
    return Forwarding{*this};
}

void ExitSignalWatch::hold_for_restart() {
    const auto held = exit_signal_set();
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
    struct sigaction passing {};
    passing.sa_handler = pass_to_main_thread;
    passing.sa_mask = held;
    passing.sa_flags = SA_RESTART;
    for (const int signal : exit_signals) {
        sigaction(signal, &passing, nullptr);
    }
}

bool ExitSignalWatch::signal_held() const {
    sigset_t pending;
    sigpending(&pending);
    return std::ranges::any_of(exit_signals, [&](int signal) { return sigismember(&pending, signal) == 1; });
}

} // namespace trellis::glib
