#include "framework/glib/exit_signals.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <utility>

#include <glib-unix.h>

namespace trellis::glib {
namespace {

constexpr int exit_signals[] = {SIGTERM, SIGINT, SIGHUP};

// Runs in a thread that let the signals in. The main thread's id is the process id; there the
// signal stays pending until the watch's descriptor takes it in.
void pass_to_main_thread(int signal, siginfo_t* /*info*/, void* context) {
    const int saved_errno = errno;
    if (::syscall(SYS_gettid) == ::getpid()) {
        // Held again once the handler returns, or the signal passed on would come straight back.
        auto& mask = static_cast<ucontext_t*>(context)->uc_sigmask;
        for (const int held : exit_signals) {
            sigaddset(&mask, held);
        }
    }
    ::syscall(SYS_tgkill, ::getpid(), ::getpid(), signal);
    errno = saved_errno;
}

bool ignored(int signal) {
    struct sigaction action {};
    return sigaction(signal, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) == 0 &&
           action.sa_handler == SIG_IGN;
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
    static_assert(std::size(exit_signals) == signal_count);
    // One ignored from the start (nohup, a script's background job) was meant not to end the program: it
    // stays ignored, and through a restart's exec too. It is held all the same, so that the engine's
    // processes, which do not keep it ignored, hold it as they hold the others.
    sigemptyset(&m_watched);
    for (const int signal : exit_signals) {
        if (!ignored(signal)) {
            sigaddset(&m_watched, signal);
        }
    }
    const auto held = exit_signal_set();
    pthread_sigmask(SIG_BLOCK, &held, &m_previous_mask);
    struct sigaction passing {};
    passing.sa_sigaction = pass_to_main_thread;
    passing.sa_mask = held;
    passing.sa_flags = SA_SIGINFO | SA_RESTART;
    for (std::size_t index = 0; index < std::size(exit_signals); ++index) {
        if (watched(exit_signals[index])) {
            sigaction(exit_signals[index], &passing, &m_previous_actions[index]);
        }
    }
    // A restarting image held them for this one; those that came meanwhile are taken in too.
    m_signals = FileDescriptor{::signalfd(-1, &m_watched, SFD_NONBLOCK | SFD_CLOEXEC)};
    if (!m_signals) {
        std::fprintf(stderr, "[trellis] the exit signals cannot be watched: %s\n", std::strerror(errno));
        return;
    }
    // Ahead of the work the loop has queued, so that a signal taken in during start-up ends it before the
    // windows are made.
    m_source = g_unix_fd_add_full(G_PRIORITY_HIGH, m_signals.get(), G_IO_IN, take_in, this, nullptr);
}

ExitSignalWatch::~ExitSignalWatch() {
    stop_taking_in();
    if (m_held_for_restart) {
        return;
    }
    constexpr timespec no_wait{};
    while (sigtimedwait(&m_watched, nullptr, &no_wait) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &m_previous_mask, nullptr);
    for (std::size_t index = 0; index < std::size(exit_signals); ++index) {
        if (watched(exit_signals[index])) {
            sigaction(exit_signals[index], &m_previous_actions[index], nullptr);
        }
    }
}

bool ExitSignalWatch::watched(int signal) const {
    return sigismember(&m_watched, signal) == 1;
}

gboolean ExitSignalWatch::take_in(gint descriptor, GIOCondition /*conditions*/, gpointer watch) {
    signalfd_siginfo signal{};
    while (::read(descriptor, &signal, sizeof signal) == static_cast<ssize_t>(sizeof signal)) {
        // A GLib callback: nothing may leave by exception.
        try {
            if (const auto& forwarded = static_cast<ExitSignalWatch*>(watch)->m_handler) {
                forwarded();
            }
        } catch (...) {
            std::fputs("[trellis] the exit-signal handler failed\n", stderr);
        }
    }
    return G_SOURCE_CONTINUE;
}

void ExitSignalWatch::stop_taking_in() {
    if (m_source != 0) {
        g_source_remove(std::exchange(m_source, 0));
    }
}

ExitSignalWatch::Forwarding ExitSignalWatch::forward_to(std::function<void()> handler) {
    m_handler = std::move(handler);
    return Forwarding{*this};
}

void ExitSignalWatch::hold_for_restart() {
    stop_taking_in();
    m_held_for_restart = true;
}

bool ExitSignalWatch::signal_held() const {
    sigset_t pending;
    sigpending(&pending);
    return std::ranges::any_of(
        exit_signals, [&](int signal) { return watched(signal) && sigismember(&pending, signal) == 1; });
}

ExitSignalsLetIn::ExitSignalsLetIn() {
    const auto let_in = exit_signal_set();
    pthread_sigmask(SIG_UNBLOCK, &let_in, &m_previous_mask);
}

ExitSignalsLetIn::~ExitSignalsLetIn() {
    pthread_sigmask(SIG_SETMASK, &m_previous_mask, nullptr);
}

} // namespace trellis::glib
