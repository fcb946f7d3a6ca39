#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace varnu::audio_capture {

// What the capture thread tells its start: the loopback is open, or the opening's error text.
using ReadinessReport = std::expected<void, std::string>;

namespace detail {
struct ReadinessState;
}

// The capture thread's end. Only the first report counts; releasing the sender without a report closes
// the channel.
class ReadinessSender {
public:
    explicit ReadinessSender(std::shared_ptr<detail::ReadinessState> state);
    ReadinessSender(ReadinessSender&&) noexcept = default;
    ReadinessSender& operator=(ReadinessSender&&) noexcept;
    ~ReadinessSender();

    // Never waits for the receiver.
    void send(ReadinessReport report);

private:
    void close();
    std::shared_ptr<detail::ReadinessState> m_state;
};

// The start's end.
class ReadinessReceiver {
public:
    explicit ReadinessReceiver(std::shared_ptr<detail::ReadinessState> state);

    // Waits with no time limit for the report; nullopt when the channel was closed without one. A report
    // sent before the wait began is kept for it.
    std::optional<ReadinessReport> wait();

private:
    std::shared_ptr<detail::ReadinessState> m_state;
};

std::pair<ReadinessSender, ReadinessReceiver> make_readiness_channel();

} // namespace varnu::audio_capture
