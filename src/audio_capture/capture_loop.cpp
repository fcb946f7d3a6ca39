#include "audio_capture/capture_loop.hpp"

#include <algorithm>
#include <cstdint>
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

// 100, 200, 400 ms, then 800 ms for every further failure.
milliseconds pause_after_failure(std::uint32_t failures) {
    return milliseconds{50} * (1U << std::min(failures, 4U));
}

} // namespace

void run_loopback_capture(trellis::AppHandle app, ReadinessSender& ready, const CaptureServices& services) {
    auto opened = services.open_loopback();
    if (!opened) {
        ready.send(std::unexpected{std::move(opened.error())});
        return;
    }
    ready.send({});
    std::unique_ptr<LoopbackStream> stream = std::move(*opened);

    std::vector<std::uint8_t> pending_bytes;
    BlockAssembler blocks{
        [&app](std::span<const float> block) { app.emit(audio_frame_event, make_audio_frame(block)); }};
    std::uint32_t failures = 0;
    std::uint32_t reopens = 0;

    // The gathered samples stay in `pending_bytes` and `blocks`: those from before and after go into
    // the same block. The old stream keeps running until the new one is open.
    const auto reopen = [&] {
        auto reopened = services.open_loopback();
        ++reopens;
        failures = 0;
        if (!reopened) {
            // The stopped stream stays current; the next attempt comes after ten more failed passes.
            stream->stop_stream();
            services.write_line(std::string{reopen_failed_prefix} + reopened.error());
            services.pause(pause_after_failed_reopen);
            return;
        }
        stream = std::move(*reopened);
        services.write_line(reopened_line);
    };

    while (!LOOPBACK_STOP.load()) {
        const auto wait_began = services.now();
        const bool signalled = stream->wait_for_buffer(buffer_timeout);
        const bool good_read = signalled && stream->read_packet(pending_bytes);
        if (good_read) {
            blocks.take_frames(pending_bytes);
            failures = 0;
            reopens = 0;
        }
        if (stream->take_default_device_change()) {
            // The players went to the new default; the old device's monitor would record silence, or the
            // old device is gone. Either way waiting out the stall rules would only lose the meeting.
            reopen();
            continue;
        }
        if (good_read) {
            continue;
        }
        if (!signalled) {
            // A dead stream answers at once; its wait still takes the full time, so that a dead sound
            // server stalls on the same timeline as a silent one.
            const auto waited = services.now() - wait_began;
            if (waited < buffer_timeout) {
                services.pause(std::chrono::ceil<milliseconds>(buffer_timeout - waited));
            }
        }

        ++failures;
        if (failures < failures_before_reopen) {
            services.pause(pause_after_failure(failures));
            continue;
        }
        if (reopens >= reopens_before_giving_up) {
            services.write_line(gave_up_line);
            break;
        }
        services.write_line(stalled_line);
        reopen();
    }

    // A partial block is dropped with `blocks`.
    stream->stop_stream();
}

} // namespace varnu::audio_capture
