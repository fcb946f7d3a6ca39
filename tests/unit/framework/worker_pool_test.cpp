#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <thread>

#include "framework/runtime/worker_pool.hpp"
#include "support/bounded_call.hpp"

namespace trellis {
namespace {

// A fault must fail the test, not hang it until the ctest timeout.
bool arrives(const std::future<void>& signal) {
    return signal.wait_for(std::chrono::seconds{10}) == std::future_status::ready;
}

// A worker left waiting ends the binary with a failure instead of hanging it.
void shut_down_in_time(WorkerPool& pool) {
    testing::within_bound("shut_down()", [&pool] { pool.shut_down(); });
}

TEST(WorkerPool, ABlockedTaskDoesNotHoldUpTheOthers) {
    std::latch release_blocked{1};
    std::atomic<int> others_left{3};
    std::promise<void> others_done;
    WorkerPool pool{4};
    pool.post([&] { release_blocked.wait(); });
    for (int index = 0; index < 3; ++index) {
        pool.post([&] {
            if (--others_left == 0) {
                others_done.set_value();
            }
        });
    }
    const bool finished = arrives(others_done.get_future());
    release_blocked.count_down();
    EXPECT_TRUE(finished) << "the blocked task held up the others";
    shut_down_in_time(pool);
}

TEST(WorkerPool, ShutDownFinishesRunningTasksAndDropsLaterOnes) {
    std::atomic<int> ran{0};
    std::latch started{1};
    std::latch release{1};
    WorkerPool pool{4};
    pool.post([&] {
        started.count_down();
        release.wait();
        ++ran;
    });
    started.wait();
    std::thread releaser{[&] { release.count_down(); }};
    shut_down_in_time(pool);
    releaser.join();
    EXPECT_EQ(ran.load(), 1);

    // A task posted after shut-down is destroyed at once, so what it holds (a page's reply) is let go now.
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    pool.post([&ran, held = std::move(held)] { ++ran; });
    EXPECT_TRUE(watch.expired()) << "the pool kept a task it will never run";
    EXPECT_EQ(ran.load(), 1);
}

TEST(WorkerPool, ShutDownWakesEveryIdleWorker) {
    constexpr std::ptrdiff_t workers = 4;
    std::latch all_running{workers};
    WorkerPool pool{workers};
    // Every worker takes one task, so that all of them have started and gone back to wait for the next.
    for (std::ptrdiff_t index = 0; index < workers; ++index) {
        pool.post([&] { all_running.arrive_and_wait(); });
    }
    all_running.wait();
    // Time to get back to their wait: one that has not yet sees the stop without being woken.
    std::this_thread::sleep_for(std::chrono::milliseconds{100});
    shut_down_in_time(pool);
}

// Destroyed with the queued task that holds it.
struct DestructionSignal {
    explicit DestructionSignal(std::promise<void>& destroyed) : destroyed{destroyed} {}
    DestructionSignal(const DestructionSignal&) = delete;
    DestructionSignal& operator=(const DestructionSignal&) = delete;
    ~DestructionSignal() { destroyed.set_value(); }
    std::promise<void>& destroyed;
};

TEST(WorkerPool, ShutDownReleasesQueuedTasksBeforeWaitingForTheRunningOnes) {
    std::promise<void> queued_destroyed;
    const auto destroyed = queued_destroyed.get_future();
    std::latch started{1};
    std::atomic<bool> released_in_time{false};
    std::atomic<bool> queued_ran{false};
    WorkerPool pool{1};
    // The running task ends only once the one queued behind it is let go: what a task holds (a page's reply)
    // may be what the running one waits for.
    pool.post([&] {
        started.count_down();
        released_in_time = destroyed.wait_for(std::chrono::seconds{3}) == std::future_status::ready;
    });
    pool.post(
        [&queued_ran, signal = std::make_shared<DestructionSignal>(queued_destroyed)] { queued_ran = true; });
    started.wait();
    shut_down_in_time(pool);
    EXPECT_TRUE(released_in_time.load()) << "the queued task was kept until the running one ended";
    EXPECT_FALSE(queued_ran.load());
}

TEST(WorkerPool, ATaskThatThrowsDoesNotEndItsWorker) {
    std::promise<void> done;
    WorkerPool pool{1};
    pool.post([] { throw std::runtime_error{"task failed"}; });
    pool.post([&] { done.set_value(); });
    EXPECT_TRUE(arrives(done.get_future())) << "the worker ended with the failed task";
    shut_down_in_time(pool);
}

} // namespace
} // namespace trellis
