/*
 * Runs posted tasks on threads started by the constructor, each looping in `work`. `m_mutex`
 * guards both the task deque and `m_stopping`, and `m_wake` wakes the threads. `post` appends to
 * the deque and wakes one thread. `shut_down` raises the flag, takes the queued tasks, wakes
 * everyone and joins.
 */
#include "framework/runtime/worker_pool.hpp"

#include <exception>

#include "framework/runtime/error_line.hpp"

namespace trellis {

WorkerPool::WorkerPool(std::size_t threads) {
    m_threads.reserve(threads);
    for (std::size_t index = 0; index < threads; ++index) {
        // The threads start at once; m_threads is declared after the mutex, condition, deque and
        // flag, so those exist before any thread uses them.
        m_threads.emplace_back([this] { work(); });
    }
}

WorkerPool::~WorkerPool() {
    shut_down();
}

void WorkerPool::post(std::move_only_function<void()> task) {
    {
        std::scoped_lock lock{m_mutex};
        // After shut-down the task is dropped and destroyed on return.
        if (m_stopping) {
            return;
        }
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void WorkerPool::shut_down() {
    std::deque<std::move_only_function<void()>> abandoned;
    {
        std::scoped_lock lock{m_mutex};
        m_stopping = true;
        abandoned.swap(m_tasks);
    }
    m_wake.notify_all();
    abandoned.clear(); // outside the lock: a task's destructor may post
    for (auto& thread : m_threads) {
        // Already-joined threads are not joinable, so shut_down followed by the destructor joins
        // each thread only once.
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void WorkerPool::work() {
    while (true) {
        std::move_only_function<void()> task;
        {
            std::unique_lock lock{m_mutex};
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // The flag wins even over a non-empty queue.
            if (m_stopping) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        try {
            // Runs without the lock, so other threads can post and take tasks meanwhile.
            task();
        } catch (const std::exception& error) {
            write_error_line(std::string{"[trellis] a background task failed: "} + error.what());
        } catch (...) {
            write_error_line("[trellis] a background task failed");
        }
    }
}

} // namespace trellis
