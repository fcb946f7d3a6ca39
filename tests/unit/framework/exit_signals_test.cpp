#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>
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

// A restart's exit holds the signals: one that comes then, to any thread, stays pending for the exit to see
// and, through the exec, until the next image's watch takes it in; one that the loop had taken in before is
// still handed on.
TEST(ExitSignalWatchTest, HeldSignalsWaitForTheNextWatch) {
    int forwarded_before_restart = 0;
    {
        trellis::glib::ExitSignalWatch watch;
        const auto forwarding = watch.forward_to([&] { ++forwarded_before_restart; });
        std::raise(SIGTERM);
        watch.hold_for_restart();
        EXPECT_TRUE(loop_until([&] { return forwarded_before_restart == 1; }));
        EXPECT_FALSE(watch.signal_held());

        std::jthread{[] {
            const auto exit_signals = trellis::glib::exit_signal_set();
            pthread_sigmask(SIG_UNBLOCK, &exit_signals, nullptr);
            ::kill(::getpid(), SIGHUP);
        }}.join();
        loop_until([] { return false; }, 100ms);
        EXPECT_EQ(forwarded_before_restart, 1);
        EXPECT_TRUE(watch.signal_held());
        EXPECT_TRUE(pending(SIGHUP));
    }
    trellis::glib::ExitSignalWatch next_image;
    int forwarded_after_restart = 0;
    const auto forwarding = next_image.forward_to([&] { ++forwarded_after_restart; });
    EXPECT_TRUE(loop_until([&] { return forwarded_after_restart == 1; }));
    EXPECT_FALSE(pending(SIGHUP));
}

} // namespace
