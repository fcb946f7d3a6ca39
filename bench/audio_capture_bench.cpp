// System-audio capture with the real PulseAudio stream, beside the sound server's own `parec` recording the
// same monitor. Run it inside scripts/desktop-session. Reports, over a stretch of captured audio:
//   - CPU time of the capture thread per second of audio (goal: under 1% of one core),
//   - delay from the packet that completes a block becoming readable to its event being sent (goal: < 5 ms),
//   - parec's CPU time per second of audio, for comparison.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "audio_capture/capture_flags.hpp"
#include "audio_capture/capture_start.hpp"
#include "audio_capture/pulse_loopback.hpp"
#include "framework/runtime/invoke_call.hpp" // needed before the fake runtime
#include "support/fake_app_runtime.hpp"

extern char** environ;

namespace {

using namespace varnu::audio_capture;
using Clock = std::chrono::steady_clock;

constexpr auto measured_time = std::chrono::seconds{10};

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Notes when the wrapped stream last had data ready; the capture thread alone touches it.
class TimedStream final : public LoopbackStream {
public:
    TimedStream(std::unique_ptr<LoopbackStream> stream, Clock::time_point& ready_at)
        : m_stream{std::move(stream)}, m_ready_at{ready_at} {}
    bool wait_for_buffer(std::chrono::milliseconds timeout) override {
        const bool ready = m_stream->wait_for_buffer(timeout);
        m_ready_at = Clock::now();
        ++waits;
        return ready;
    }
    bool read_packet(std::vector<std::uint8_t>& pending_bytes) override {
        const auto before = pending_bytes.size();
        const bool read = m_stream->read_packet(pending_bytes);
        bytes += pending_bytes.size() - before;
        ++reads;
        return read;
    }
    static inline std::size_t waits = 0, reads = 0, bytes = 0;
    void stop_stream() override { m_stream->stop_stream(); }
    bool take_default_device_change() override { return m_stream->take_default_device_change(); }

private:
    std::unique_ptr<LoopbackStream> m_stream;
    Clock::time_point& m_ready_at;
};

// Runs on the capture thread: every block's delay and the thread's CPU clock at each block.
class MeasuringApp : public trellis::testing::FakeAppRuntime {
public:
    Clock::time_point ready_at;

    void emit(std::string_view, const nlohmann::json&) override { note_block(); }
    void emit_json_text(std::string_view, trellis::JsonText) override { note_block(); }

    void report() const {
        std::scoped_lock lock{m_mutex};
        if (m_cpu_at_block.size() < 3) {
            std::printf("too few blocks (%zu)\n", m_cpu_at_block.size());
            return;
        }
        // From the first block on, so start-up and PulseAudio's first-data delay are left out.
        const double audio_seconds = 0.2 * static_cast<double>(m_cpu_at_block.size() - 1);
        const double cpu = m_cpu_at_block.back() - m_cpu_at_block.front();
        auto delays = m_delays_ms;
        std::sort(delays.begin(), delays.end());
        std::printf("capture thread: %zu blocks, %.3f ms CPU per second of audio (%.3f%% of one core)\n",
                    m_cpu_at_block.size(), 1000.0 * cpu / audio_seconds, 100.0 * cpu / audio_seconds);
        std::printf("packet ready -> event sent: median %.3f ms, 99th percentile %.3f ms, max %.3f ms\n",
                    delays[delays.size() / 2], delays[delays.size() * 99 / 100], delays.back());
    }

private:
    void note_block() {
        const auto delay = Clock::now() - ready_at;
        std::scoped_lock lock{m_mutex};
        m_delays_ms.push_back(std::chrono::duration<double, std::milli>(delay).count());
        m_cpu_at_block.push_back(thread_cpu_seconds());
    }

    mutable std::mutex m_mutex;
    std::vector<double> m_delays_ms;
    std::vector<double> m_cpu_at_block;
};

void measure_capture() {
    auto app = std::make_shared<MeasuringApp>();
    CaptureServices services;
    services.open_loopback = [app]() -> std::expected<std::unique_ptr<LoopbackStream>, std::string> {
        auto opened = open_loopback();
        if (!opened) {
            return std::unexpected{opened.error()};
        }
        return std::make_unique<TimedStream>(std::move(*opened), app->ready_at);
    };
    if (const auto started = start_loopback_capture(trellis::AppHandle{app}, services); !started) {
        std::printf("capture did not start: %s\n", started.error().c_str());
        return;
    }
    std::this_thread::sleep_for(measured_time);
    request_loopback_stop();
    LOOPBACK_RUNNING.wait(true);
    app->report();
    std::printf("stream: %zu waits, %zu reads, %zu bytes\n", TimedStream::waits, TimedStream::reads,
                TimedStream::bytes);
}

void measure_parec() {
    const char* argv[] = {"parec",
                          "--raw",
                          "--format=float32le",
                          "--rate=48000",
                          "--channels=2",
                          "--latency-msec=10",
                          "--device=@DEFAULT_MONITOR@",
                          nullptr};
    // parec writes raw samples to stdout; send them nowhere.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "parec", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::printf("parec did not start\n");
        return;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::this_thread::sleep_for(measured_time);
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const double seconds = std::chrono::duration<double>(measured_time).count();
    std::printf(
        "parec (whole process, start-up included): %.3f ms CPU per second of audio (%.3f%% of one core)\n",
        1000.0 * cpu / seconds, 100.0 * cpu / seconds);
}

} // namespace

int main() {
    std::printf("recording the default sink's monitor for %lld s each\n",
                static_cast<long long>(measured_time.count()));
    measure_capture();
    measure_parec();
    return 0;
}
