#include <atomic>
#include <gtest/gtest.h>
#include <latch>

#include "framework/worker_pool.hpp"

namespace trellis {
namespace {

TEST(WorkerPool, ABlockedTaskDoesNotHoldUpTheOthers) {
    WorkerPool pool{4};
    std::latch release_blocked{1};
    std::latch others_done{3};
    pool.post([&] { release_blocked.wait(); });
    for (int index = 0; index < 3; ++index) {
        pool.post([&] { others_done.count_down(); });
    }
    others_done.wait(); // would never return if the blocked task held the only worker
    release_blocked.count_down();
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
    pool.post([&] { ++ran; });
    EXPECT_EQ(ran.load(), 1);
}

TEST(WorkerPool, ATaskThatThrowsDoesNotEndItsWorker) {
    WorkerPool pool{1};
    std::latch done{1};
    pool.post([] { throw std::runtime_error{"task failed"}; });
    pool.post([&] { done.count_down(); });
    done.wait();
}

} // namespace
} // namespace trellis
