/*
 * A one-shot channel from the capture thread to its starter, with both ends sharing one state
 * under its mutex. The sender stores at most one report and wakes the waiter. Closing marks the
 * state closed and drops the sender's share; this happens on destruction and before a
 * move-assignment takes another state. The receiver blocks until a report or closure, and a report
 * already stored is returned even if closure came after it.
 */
#include "audio_capture/readiness_channel.hpp"

#include <condition_variable>
#include <mutex>

namespace varnu::audio_capture {

namespace detail {

struct ReadinessState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<ReadinessReport> report;
    bool closed = false;
};

} // namespace detail

ReadinessSender::ReadinessSender(std::shared_ptr<detail::ReadinessState> state) : m_state{std::move(state)} {}

ReadinessSender& ReadinessSender::operator=(ReadinessSender&& other) noexcept {
    if (this != &other) {
        // Closing the old state first tells its receiver that no report will come from this
        // sender.
        close();
        m_state = std::move(other.m_state);
    }
    return *this;
}

ReadinessSender::~ReadinessSender() {
    close();
}

void ReadinessSender::send(ReadinessReport report) {
    if (!m_state) {
        return;
    }
    {
        std::scoped_lock lock{m_state->mutex};
        // A second report, or one after closing, is dropped, so the receiver sees only the first.
        if (m_state->report || m_state->closed) {
            return;
        }
        m_state->report = std::move(report);
    }
    m_state->changed.notify_all();
}

void ReadinessSender::close() {
    if (!m_state) {
        return;
    }
    {
        std::scoped_lock lock{m_state->mutex};
        m_state->closed = true;
    }
    m_state->changed.notify_all();
    m_state.reset();
}

ReadinessReceiver::ReadinessReceiver(std::shared_ptr<detail::ReadinessState> state)
    : m_state{std::move(state)} {}

std::optional<ReadinessReport> ReadinessReceiver::wait() {
    std::unique_lock lock{m_state->mutex};
    // The predicate covers spurious wakeups and returns at once when a report or closure came
    // before the wait.
    m_state->changed.wait(lock, [&] { return m_state->report.has_value() || m_state->closed; });
    return m_state->report;
}

std::pair<ReadinessSender, ReadinessReceiver> make_readiness_channel() {
    auto state = std::make_shared<detail::ReadinessState>();
    return {ReadinessSender{state}, ReadinessReceiver{state}};
}

} // namespace varnu::audio_capture
