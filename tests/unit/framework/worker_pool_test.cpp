#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <memory>

#include "framework/runtime/worker_pool.hpp"

namespace trellis {
namespace {

// A fault must fail the test, not hang it until the ctest timeout.
bool arrives(const std::future<void>& signal) {
    return signal.wait_for(std::chrono::seconds{10}) == std::future_status::ready;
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
    pool.shut_down();
    releaser.join();
    EXPECT_EQ(ran.load(), 1);

    // A task posted after shut-down is destroyed at once, so what it holds (a page's reply) is let go now.
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    pool.post([&ran, held = std::move(held)] { ++ran; });
    EXPECT_TRUE(watch.expired()) << "the pool kept a task it will never run";
    EXPECT_EQ(ran.load(), 1);
}

TEST(WorkerPool, ATaskThatThrowsDoesNotEndItsWorker) {
    std::promise<void> done;
    WorkerPool pool{1};
    pool.post([] { throw std::runtime_error{"task failed"}; });
    pool.post([&] { done.set_value(); });
    EXPECT_TRUE(arrives(done.get_future())) << "the worker ended with the failed task";
}

} // namespace
} // namespace trellis
