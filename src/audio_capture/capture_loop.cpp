#include "audio_capture/capture_loop.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio_capture/audio_frame.hpp"
#include "audio_capture/block_assembler.hpp"
#include "audio_capture/capture_flags.hpp"

namespace varnu::audio_capture {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds buffer_timeout{1000};
constexpr std::uint32_t failures_before_reopen = 10;
constexpr std::uint32_t reopens_before_giving_up = 3;
constexpr milliseconds pause_after_failed_reopen{500};
// While a new output's stream has delivered nothing yet, the old stream is read in steps this long; a new
// stream still silent after the longest bridge is left to the stall rules.
constexpr milliseconds bridge_step{20};
constexpr milliseconds longest_bridge{2500};

// 100, 200, 400 ms, then 800 ms for every further failure.
milliseconds pause_after_failure(std::uint32_t failures) {
    return milliseconds{50} * (1U << std::min(failures, 4U));
}

class CaptureLoop {
public:
    CaptureLoop(trellis::AppHandle& app, const CaptureServices& services,
                std::unique_ptr<LoopbackStream> stream)
        : m_services{services}, m_stream{std::move(stream)}, m_blocks{[&app](std::span<const float> block) {
              app.emit(audio_frame_event, make_audio_frame(block));
          }} {}

    void run() {
        while (!LOOPBACK_STOP.load()) {
            const auto wait_began = m_services.now();
            const bool signalled = m_stream->wait_for_buffer(buffer_timeout);
            const std::size_t queued = m_pending_bytes.size();
            const bool good_read = signalled && m_stream->read_packet(m_pending_bytes);
            if (good_read) {
                count_toward_reopen(m_pending_bytes.size() - queued);
                m_blocks.take_frames(m_pending_bytes);
                m_failures = 0;
                m_reopens = 0;
            }
            if (m_stream->take_default_device_change()) {
                // The players went to the new default; the old device's monitor would record silence, or the
                // old device is gone. Either way waiting out the stall rules would only lose the meeting.
                follow_new_output();
                continue;
            }
            if (good_read) {
                continue;
            }
            if (!signalled) {
                // A dead stream answers at once; its wait still takes the full time, so that a dead sound
                // server stalls on the same timeline as a silent one.
                pause_rest_of(buffer_timeout, wait_began);
            }

            ++m_failures;
            if (m_failures < failures_before_reopen) {
                m_services.pause(pause_after_failure(m_failures));
                continue;
            }
            if (m_reopens >= reopens_before_giving_up) {
                m_services.write_line(gave_up_line);
                break;
            }
            if (m_reopen_carried) {
                // The opening after a change of output succeeded, though its stream carried no block.
                m_services.write_line(reopened_line);
                m_reopen_carried.reset();
            }
            m_services.write_line(stalled_line);
            if (auto reopened = open_next()) {
                m_stream = std::move(*reopened);
                m_services.write_line(reopened_line);
            }
        }

        // A partial block is dropped with `m_blocks`.
        m_stream->stop_stream();
    }

private:
    // The gathered samples stay in `m_pending_bytes` and `m_blocks`: those from before and after go into
    // the same block. The current stream keeps running until the new one is open. A failed opening leaves
    // the stopped current stream in place; the next attempt comes after ten more failed passes.
    std::expected<std::unique_ptr<LoopbackStream>, std::string> open_next() {
        auto opened = m_services.open_loopback();
        ++m_reopens;
        m_failures = 0;
        if (!opened) {
            report_failed_reopen(*m_stream, opened.error());
        }
        return opened;
    }

    // `left` is stopped, so that the stall rules take it from here and re-open on the current default.
    void report_failed_reopen(LoopbackStream& left, const std::string& reason) {
        m_reopen_carried.reset();
        left.stop_stream();
        m_services.write_line(std::string{reopen_failed_prefix} + reason);
        m_services.pause(pause_after_failed_reopen);
    }

    // A stream on another output may deliver nothing for up to two seconds: the server may have rendered
    // the players' next two seconds there before the stream was attached. Until the new stream delivers, the
    // old one keeps the blocks coming; an old stream that is gone adds nothing. A later change meanwhile
    // replaces the new stream, so that a burst of changes is followed to its last one.
    void follow_new_output() {
        auto opened = open_next();
        if (!opened) {
            return;
        }
        std::unique_ptr<LoopbackStream> incoming = std::move(*opened);
        auto bridge_ends = m_services.now() + longest_bridge;
        while (!LOOPBACK_STOP.load()) {
            const auto step_began = m_services.now();
            const bool delivered = incoming->wait_for_buffer(bridge_step);
            // What a stream left behind by a later change delivers is the wrong output's.
            if (incoming->take_default_device_change()) {
                auto later = m_services.open_loopback();
                if (!later) {
                    // Kept, the stream on the replaced output would record its silence for good.
                    ++m_reopens;
                    report_failed_reopen(*incoming, later.error());
                    read_all_ready(*m_stream);
                    m_stream = std::move(incoming);
                    return;
                }
                incoming = std::move(*later);
                bridge_ends = m_services.now() + longest_bridge;
            } else if (delivered) {
                break;
            }
            read_all_ready(*m_stream);
            if (m_services.now() >= bridge_ends) {
                break;
            }
            pause_rest_of(bridge_step, step_began);
        }
        if (LOOPBACK_STOP.load()) {
            return;
        }
        read_all_ready(*m_stream);
        m_stream = std::move(incoming);
        m_reopen_carried = 0;
    }

    // A re-opening that follows a change of output is done, and its line written, once the new stream has
    // carried a block: a later change that comes sooner (a burst) makes it part of the next one.
    void count_toward_reopen(std::size_t bytes) {
        if (!m_reopen_carried) {
            return;
        }
        *m_reopen_carried += bytes;
        if (*m_reopen_carried >= block_samples * stream_frame_bytes) {
            m_reopen_carried.reset();
            m_services.write_line(reopened_line);
        }
    }

    // Reads what `stream` has ready without waiting for more.
    void read_all_ready(LoopbackStream& stream) {
        while (stream.wait_for_buffer(milliseconds{0})) {
            const std::size_t before = m_pending_bytes.size();
            if (!stream.read_packet(m_pending_bytes) || m_pending_bytes.size() == before) {
                return;
            }
            m_blocks.take_frames(m_pending_bytes);
        }
    }

    void pause_rest_of(milliseconds step, std::chrono::steady_clock::time_point began) {
        const auto taken = m_services.now() - began;
        if (taken < step) {
            m_services.pause(std::chrono::ceil<milliseconds>(step - taken));
        }
    }

    const CaptureServices& m_services;
    std::unique_ptr<LoopbackStream> m_stream;
    std::vector<std::uint8_t> m_pending_bytes;
    BlockAssembler m_blocks;
    std::uint32_t m_failures = 0;
    std::uint32_t m_reopens = 0;
    std::optional<std::size_t> m_reopen_carried; // bytes the stream of an unfinished re-opening delivered
};

} // namespace

void run_loopback_capture(trellis::AppHandle app, ReadinessSender& ready, const CaptureServices& services) {
    auto opened = services.open_loopback();
    if (!opened) {
        ready.send(std::unexpected{std::move(opened.error())});
        return;
    }
    ready.send({});
    CaptureLoop{app, services, std::move(*opened)}.run();
}

} // namespace varnu::audio_capture
