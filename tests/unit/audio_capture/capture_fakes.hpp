#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "audio_capture/capture_flags.hpp"
#include "audio_capture/capture_services.hpp"
#include "audio_capture/loopback_stream.hpp"
#include "framework/runtime/invoke_call.hpp" // needed before the fake runtime
#include "support/fake_app_runtime.hpp"

namespace varnu::audio_capture::testing {

// Bytes of stereo float32 frames as a stream delivers them.
inline std::vector<std::uint8_t> stereo_bytes(const std::vector<std::pair<float, float>>& frames) {
    std::vector<std::uint8_t> bytes(frames.size() * stream_frame_bytes);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::memcpy(bytes.data() + i * 8, &frames[i].first, 4);
        std::memcpy(bytes.data() + i * 8 + 4, &frames[i].second, 4);
    }
    return bytes;
}

inline std::vector<std::uint8_t> silent_frames(std::size_t count) {
    return std::vector<std::uint8_t>(count * 8, 0);
}

// Everything the capture did, in order, as short text: "open 1", "wait 1", "read 1", "stop 1",
// "release 1", "pause 100", "line …".
class CaptureLog {
public:
    void add(std::string entry) {
        std::scoped_lock lock{m_mutex};
        m_entries.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        std::scoped_lock lock{m_mutex};
        return m_entries;
    }
    std::vector<std::string> starting_with(std::string_view prefix) const {
        std::vector<std::string> found;
        for (auto& entry : entries()) {
            if (entry.starts_with(prefix)) {
                found.push_back(entry);
            }
        }
        return found;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Virtual time for the capture: waits that time out and pauses move it on, nothing sleeps.
class VirtualClock {
public:
    std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::time_point{std::chrono::milliseconds{m_elapsed.load()}};
    }
    void advance(std::chrono::milliseconds time) { m_elapsed += time.count(); }
    std::chrono::milliseconds elapsed() const { return std::chrono::milliseconds{m_elapsed.load()}; }

private:
    std::atomic<long long> m_elapsed{0};
};

// A door that threads wait at until the test opens it.
class Gate {
public:
    void open() {
        {
            std::scoped_lock lock{m_mutex};
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Waits until opened; counts its visitors so the test can see that one has arrived.
    void pass() {
        std::unique_lock lock{m_mutex};
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void wait_for_arrival() {
        std::unique_lock lock{m_mutex};
        m_changed.wait(lock, [this] { return m_arrived > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_arrived = 0;
};

// What one pass of the loop finds.
struct Packet {
    std::vector<std::uint8_t> bytes;
};
// The wait runs out its whole timeout with nothing (a silent or a frozen server).
struct Timeout {};
// The wait answers at once with nothing (a dead stream or server).
struct Dead {};
struct ReadFails {};
// Blocks the wait at a gate, then times out.
struct BlockAt {
    Gate* gate;
};
// The default device changes during the wait; the wait then answers this packet, or times out without one.
struct DefaultMoves {
    std::optional<Packet> packet;
};
using Pass = std::variant<Packet, Timeout, Dead, ReadFails, BlockAt, DefaultMoves>;

// A stream that plays a script of passes, one per wait; a packet that a wait found stays until it is read,
// and once stopped its waits run out with nothing.
// When the script runs out it sets LOOPBACK_STOP and answers a good empty read (the default), times out
// forever, is dead forever, or answers good empty reads forever.
class ScriptedStream final : public LoopbackStream {
public:
    enum class AtEnd { stop_capture, time_out, dead, keep_reading };

    ScriptedStream(int id, std::deque<Pass> script, AtEnd at_end, CaptureLog& log, VirtualClock& clock)
        : m_id{id}, m_script{std::move(script)}, m_at_end{at_end}, m_log{log}, m_clock{clock} {}
    ~ScriptedStream() override { m_log.add("release " + std::to_string(m_id)); }

    bool wait_for_buffer(std::chrono::milliseconds timeout) override {
        m_log.add(
            "wait " + std::to_string(m_id) +
            (timeout == std::chrono::milliseconds{1000} ? "" : " for " + std::to_string(timeout.count())));
        if (m_unread) {
            return true; // the packet stays until it is read
        }
        if (m_stopped) {
            m_clock.advance(timeout); // a corked stream delivers nothing more
            return false;
        }
        if (m_script.empty()) {
            if (m_at_end == AtEnd::time_out) {
                m_clock.advance(timeout);
                return false;
            }
            if (m_at_end == AtEnd::dead) {
                return false;
            }
            if (m_at_end == AtEnd::stop_capture) {
                request_loopback_stop();
            }
            m_current = Packet{};
            m_unread = true;
            return true;
        }
        m_current = std::move(m_script.front());
        m_script.pop_front();
        if (auto* blocked = std::get_if<BlockAt>(&m_current)) {
            blocked->gate->pass();
            return false;
        }
        if (auto* moved = std::get_if<DefaultMoves>(&m_current)) {
            m_default_moved = true;
            // The wait ends on the change, with or without a packet.
            m_current = moved->packet ? Pass{*moved->packet} : Pass{Dead{}};
        }
        if (std::holds_alternative<Timeout>(m_current)) {
            m_clock.advance(timeout);
            return false;
        }
        m_unread = std::holds_alternative<Packet>(m_current);
        return !std::holds_alternative<Dead>(m_current);
    }

    bool read_packet(std::vector<std::uint8_t>& pending_bytes) override {
        m_log.add("read " + std::to_string(m_id));
        m_unread = false;
        if (auto* packet = std::get_if<Packet>(&m_current)) {
            pending_bytes.insert(pending_bytes.end(), packet->bytes.begin(), packet->bytes.end());
            return true;
        }
        return false;
    }

    void stop_stream() override {
        m_log.add("stop " + std::to_string(m_id));
        m_stopped = true;
    }

    bool take_default_device_change() override { return std::exchange(m_default_moved, false); }

private:
    int m_id;
    std::deque<Pass> m_script;
    AtEnd m_at_end;
    CaptureLog& m_log;
    VirtualClock& m_clock;
    Pass m_current = Timeout{};
    bool m_unread = false;
    bool m_default_moved = false;
    bool m_stopped = false;
};

// One outcome of open_loopback: a stream with its script, an error text, or a wait at a gate first.
struct StreamPlan {
    std::deque<Pass> script;
    ScriptedStream::AtEnd at_end = ScriptedStream::AtEnd::stop_capture;
    Gate* open_gate = nullptr;
};
// The opening fails after `takes` of virtual time.
struct OpenError {
    std::string text;
    std::chrono::milliseconds takes{0};
};
// Throws a std::exception, or something else.
struct OpenThrows {
    bool standard = true;
};
using OpenPlan = std::variant<StreamPlan, OpenError, OpenThrows>;

// Capture services whose opener follows a plan, whose pauses and lines go to the log, and which never
// sleep. Openings beyond the plan fail with "no more streams".
class FakeCapturePlatform {
public:
    explicit FakeCapturePlatform(std::deque<OpenPlan> plans = {}) : m_plans{std::move(plans)} {}

    void plan(OpenPlan next) {
        std::scoped_lock lock{m_mutex};
        m_plans.push_back(std::move(next));
    }

    CaptureServices services() {
        CaptureServices services;
        services.open_loopback = [this] { return open(); };
        services.pause = [this](std::chrono::milliseconds time) {
            log.add("pause " + std::to_string(time.count()));
            clock.advance(time);
        };
        services.now = [this] { return clock.now(); };
        services.write_line = [this](std::string_view line) {
            log.add("line " + std::string{line});
            std::scoped_lock lock{m_mutex};
            m_line_times.push_back(clock.elapsed());
        };
        return services;
    }

    // When each line was written, in virtual time since the capture began.
    std::vector<std::chrono::milliseconds> line_times() const {
        std::scoped_lock lock{m_mutex};
        return m_line_times;
    }

    CaptureLog log;
    VirtualClock clock;

private:
    std::expected<std::unique_ptr<LoopbackStream>, std::string> open() {
        const int id = ++m_opened;
        log.add("open " + std::to_string(id));
        OpenPlan plan = next_plan();
        if (auto* error = std::get_if<OpenError>(&plan)) {
            clock.advance(error->takes);
            return std::unexpected{error->text};
        }
        if (auto* throws = std::get_if<OpenThrows>(&plan)) {
            if (throws->standard) {
                throw std::runtime_error{"the platform broke"};
            }
            throw 42;
        }
        auto& stream = std::get<StreamPlan>(plan);
        if (stream.open_gate != nullptr) {
            stream.open_gate->pass();
        }
        return std::make_unique<ScriptedStream>(id, std::move(stream.script), stream.at_end, log, clock);
    }

    OpenPlan next_plan() {
        std::scoped_lock lock{m_mutex};
        if (m_plans.empty()) {
            return OpenError{"no more streams"};
        }
        OpenPlan plan = std::move(m_plans.front());
        m_plans.pop_front();
        return plan;
    }

    mutable std::mutex m_mutex;
    std::deque<OpenPlan> m_plans;
    std::vector<std::chrono::milliseconds> m_line_times;
    int m_opened = 0; // only the capture thread opens
};

// An application that keeps the events it was sent.
inline std::pair<trellis::AppHandle, std::shared_ptr<trellis::testing::FakeAppRuntime>> fake_app() {
    auto runtime = std::make_shared<trellis::testing::FakeAppRuntime>();
    return {trellis::AppHandle{runtime}, runtime};
}

} // namespace varnu::audio_capture::testing
