#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace trellis {

// A fixed set of worker threads running tasks in the order they were posted. Destruction stops taking tasks,
// lets the running ones finish, destroys the ones not started and joins every thread. A task must not wait
// for the UI thread, which may be the one joining.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    [[trellis::any_thread]] void post(std::move_only_function<void()> task);

    // Ends the pool now (the destructor's work); later posts are dropped.
    void shut_down();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::move_only_function<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace trellis
