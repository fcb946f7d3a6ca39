#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <gtest/gtest.h>
#include <initializer_list>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <glib.h>

#include "framework/glib/exit_signals.hpp"

namespace {

using namespace std::chrono_literals;

// Runs the default context until `done` holds or `limit` has passed; answers `done()`.
template <class Condition>
bool loop_until(Condition done, std::chrono::milliseconds limit = 2s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return done();
}

bool pending(int signal) {
    sigset_t set;
    sigpending(&set);
    return sigismember(&set, signal) == 1;
}

// A desktop ending a session may send the same signal more than once; each one must be taken in, since the
// default action would end the process in the middle of its exit.
TEST(ExitSignalWatchTest, EverySignalIsForwardedWhileForwardingAndDroppedAfterwards) {
    trellis::glib::ExitSignalWatch watch;
    int forwarded = 0;
    {
        const auto forwarding = watch.forward_to([&] { ++forwarded; });
        for (const int signal : {SIGTERM, SIGTERM, SIGHUP, SIGINT, SIGTERM}) {
            const int before = forwarded;
            std::raise(signal);
            EXPECT_TRUE(loop_until([&] { return forwarded == before + 1; })) << "signal " << signal;
        }
    }
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        std::raise(signal);
    }
    loop_until([] { return false; }, 100ms);
    EXPECT_EQ(forwarded, 5);
}

// A restart's exit holds the signals: one that comes then, or had come and was not yet taken in, to any
// thread, stays pending for the exit to see and, through the exec, until the next image's watch takes it in.
TEST(ExitSignalWatchTest, HeldSignalsWaitForTheNextWatch) {
    int forwarded_before_restart = 0;
    {
        trellis::glib::ExitSignalWatch watch;
        const auto forwarding = watch.forward_to([&] { ++forwarded_before_restart; });
        std::raise(SIGTERM);
        EXPECT_TRUE(loop_until([&] { return forwarded_before_restart == 1; }));
        std::raise(SIGINT);
        watch.hold_for_restart();
        EXPECT_TRUE(watch.signal_held());

        std::jthread{[] {
            const trellis::glib::ExitSignalsLetIn let_in;
            ::kill(::getpid(), SIGHUP);
        }}.join();
        loop_until([] { return false; }, 100ms);
        EXPECT_EQ(forwarded_before_restart, 1);
        EXPECT_TRUE(pending(SIGINT));
        EXPECT_TRUE(pending(SIGHUP));
    }
    trellis::glib::ExitSignalWatch next_image;
    int forwarded_after_restart = 0;
    const auto forwarding = next_image.forward_to([&] { ++forwarded_after_restart; });
    EXPECT_TRUE(loop_until([&] { return forwarded_after_restart == 2; }));
    EXPECT_FALSE(pending(SIGINT));
    EXPECT_FALSE(pending(SIGHUP));
}

// The mask, in /proc/PID/status's "SigBlk:" form, of a process started from the calling thread.
std::uint64_t blocked_in_a_started_process() {
    int pipe_ends[2];
    EXPECT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::execl("/bin/grep", "grep", "^SigBlk:", "/proc/self/status", nullptr);
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    std::string line(64, '\0');
    line.resize(std::max<ssize_t>(0, ::read(pipe_ends[0], line.data(), line.size())));
    ::close(pipe_ends[0]);
    ::waitpid(child, nullptr, 0);
    return std::stoull(line.substr(line.find_first_not_of(" \t", line.find(':') + 1)), nullptr, 16);
}

std::uint64_t mask_of(std::initializer_list<int> signals) {
    std::uint64_t mask = 0;
    for (const int signal : signals) {
        mask |= std::uint64_t{1} << (signal - 1);
    }
    return mask;
}

// A terminal's Ctrl-C or a session's end reaches the whole process group: the threads and the processes the
// engine starts get the signals held, and only the programs started for the user get them as usual. A
// signal that comes while a thread lets them in is still the shell's exit, not the default action, and it
// leaves the main thread holding them.
TEST(ExitSignalWatchTest, ThreadsAndStartedProcessesHoldTheSignalsButThoseStartedForTheUser) {
    trellis::glib::ExitSignalWatch watch;
    int forwarded = 0;
    const auto forwarding = watch.forward_to([&] { ++forwarded; });
    const auto exit_signals = mask_of({SIGTERM, SIGINT, SIGHUP});

    std::uint64_t from_a_thread = 0;
    std::jthread{[&] { from_a_thread = blocked_in_a_started_process(); }}.join();
    EXPECT_EQ(from_a_thread & exit_signals, exit_signals);
    EXPECT_EQ(blocked_in_a_started_process() & exit_signals, exit_signals);

    std::uint64_t for_the_user_from_a_thread = 0;
    std::jthread{[&] {
        const trellis::glib::ExitSignalsLetIn let_in;
        for_the_user_from_a_thread = blocked_in_a_started_process();
        ::kill(::getpid(), SIGTERM);
    }}.join();
    EXPECT_EQ(for_the_user_from_a_thread & exit_signals, 0U);
    EXPECT_TRUE(loop_until([&] { return forwarded == 1; }));
    {
        const trellis::glib::ExitSignalsLetIn let_in;
        EXPECT_EQ(blocked_in_a_started_process() & exit_signals, 0U);
        std::raise(SIGINT);
        EXPECT_EQ(blocked_in_a_started_process() & exit_signals, exit_signals);
    }
    EXPECT_TRUE(loop_until([&] { return forwarded == 2; }));
}

// A program for a link may be started from the main thread or from another; what that thread starts once it
// is done (the engine's process for a window made later, or one loading the pages again after a crash) holds
// the signals again, also when one came meanwhile. On the main thread the handler holds them again as it
// passes that signal on, and the signal, pending, would come back once let in: the watch takes it in first.
TEST(ExitSignalWatchTest, AThreadHoldsTheSignalsAgainOnceItNoLongerLetsThemIn) {
    const auto exit_signals = mask_of({SIGTERM, SIGINT, SIGHUP});
    struct Case {
        const char* what;
        bool on_the_main_thread;
        int meanwhile; // the signal that comes while they are let in, or 0
    };
    const Case cases[] = {
        {"main thread", true, 0},
        {"main thread, a signal meanwhile", true, SIGINT},
        {"another thread", false, 0},
        {"another thread, a signal meanwhile", false, SIGHUP},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        // A watch of its own: a case that fails leaves the main thread letting them in.
        trellis::glib::ExitSignalWatch watch;
        int forwarded = 0;
        const auto forwarding = watch.forward_to([&] { ++forwarded; });
        const int expected = entry.meanwhile != 0 ? 1 : 0;
        std::uint64_t blocked = 0;
        const auto let_in_then_start = [&] {
            {
                const trellis::glib::ExitSignalsLetIn let_in;
                if (entry.meanwhile != 0) {
                    std::raise(entry.meanwhile);
                    if (entry.on_the_main_thread) {
                        EXPECT_TRUE(loop_until([&] { return forwarded == expected; }));
                    }
                }
            }
            blocked = blocked_in_a_started_process();
        };
        if (entry.on_the_main_thread) {
            let_in_then_start();
        } else {
            std::jthread{let_in_then_start}.join();
        }
        EXPECT_EQ(blocked & exit_signals, exit_signals);
        EXPECT_TRUE(loop_until([&] { return forwarded == expected; }));
    }
}

// The signals neither held nor waiting, as a program starts (a test before may have held some for a restart).
void let_in_as_at_a_programs_start() {
    const auto exit_signals = trellis::glib::exit_signal_set();
    pthread_sigmask(SIG_BLOCK, &exit_signals, nullptr);
    constexpr timespec no_wait{};
    while (sigtimedwait(&exit_signals, nullptr, &no_wait) > 0) {
    }
    pthread_sigmask(SIG_UNBLOCK, &exit_signals, nullptr);
}

// Started under nohup (SIGHUP ignored) or as a script's background job (SIGINT ignored), the program was
// meant to outlive that signal: it stays ignored, also through a restart's hold and the next image's watch,
// and is never taken in nor counted as a signal for the restart. It is held all the same, so that the
// processes started meanwhile (the engine's, which do not keep it ignored) hold it too. The others are
// watched as ever.
TEST(ExitSignalWatchTest, ASignalIgnoredAtTheStartStaysIgnored) {
    for (const int ignored : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(ignored);
        let_in_as_at_a_programs_start();
        struct sigaction ignoring {};
        ignoring.sa_handler = SIG_IGN;
        struct sigaction before {};
        ASSERT_EQ(sigaction(ignored, &ignoring, &before), 0);
        const int watched = ignored == SIGTERM ? SIGINT : SIGTERM;
        int forwarded = 0;
        {
            trellis::glib::ExitSignalWatch watch;
            const auto forwarding = watch.forward_to([&] { ++forwarded; });
            std::raise(ignored);
            loop_until([] { return false; }, 50ms);
            EXPECT_EQ(forwarded, 0);
            EXPECT_EQ(blocked_in_a_started_process() & mask_of({ignored, watched}),
                      mask_of({ignored, watched}));
            std::raise(watched);
            EXPECT_TRUE(loop_until([&] { return forwarded == 1; }));
            {
                const trellis::glib::ExitSignalsLetIn let_in;
                std::raise(ignored);
                std::raise(watched);
            }
            EXPECT_TRUE(loop_until([&] { return forwarded == 2; }));
            watch.hold_for_restart();
            std::raise(ignored);
            EXPECT_FALSE(watch.signal_held());
        }
        {
            trellis::glib::ExitSignalWatch next_image;
            const auto forwarding = next_image.forward_to([&] { ++forwarded; });
            std::raise(ignored);
            loop_until([] { return false; }, 50ms);
            EXPECT_EQ(forwarded, 2);
        }
        struct sigaction after {};
        ASSERT_EQ(sigaction(ignored, &before, &after), 0);
        EXPECT_EQ(after.sa_handler, SIG_IGN);
        let_in_as_at_a_programs_start();
    }
}

} // namespace
