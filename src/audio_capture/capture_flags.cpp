#include "audio_capture/capture_flags.hpp"

#include <mutex>
#include <thread>

namespace varnu::audio_capture {

std::atomic<bool> LOOPBACK_RUNNING{false};
std::atomic<bool> LOOPBACK_STOP{false};

namespace {

// Two separate flags cannot make "claim and drop the stale stop" one step: a stop landing between the
// two writes would be wiped out, and the capture it was meant for would run on. This lock orders the
// claim against stops; it holds no state of its own.
std::mutex& claim_order() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

bool claim_loopback() {
    std::scoped_lock lock{claim_order()};
    if (LOOPBACK_RUNNING.exchange(true)) {
        return false;
    }
    LOOPBACK_STOP.exchange(false);
    return true;
}

void release_loopback() {
    LOOPBACK_RUNNING.exchange(false);
    LOOPBACK_RUNNING.notify_all();
}

void request_loopback_stop() {
    std::scoped_lock lock{claim_order()};
    LOOPBACK_STOP.exchange(true);
}

bool stop_loopback_and_wait(std::chrono::milliseconds limit) {
    request_loopback_stop();
    // The loop sees the stop within one fragment, or one buffer wait at worst; atomics have no timed wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (LOOPBACK_RUNNING.load()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    return true;
}

} // namespace varnu::audio_capture
