#include "audio_capture/pulse_loopback.hpp"

#include <chrono>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "audio_capture/audio_frame.hpp"
#include "audio_capture/pcm_conversion.hpp"
#include "audio_capture/pulse_connection.hpp"
#include "audio_capture/pulse_default_sink_watch.hpp"
#include "audio_capture/pulse_error.hpp"

namespace varnu::audio_capture {

namespace {

constexpr pa_sample_spec stream_spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(audio_sample_rate), 2};
constexpr pa_usec_t fragment_us = 20'000;

std::unexpected<std::string> step_failed(std::string_view step_text, PulseError error) {
    return std::unexpected{std::string{step_text} + pulse_failure_description(error)};
}

class PulseLoopbackStream final : public LoopbackStream {
public:
    PulseLoopbackStream(PulseConnection connection, const std::string& sink, StreamPtr stream)
        : m_connection{std::move(connection)},
          m_default_sink{m_connection.context(), sink}, m_stream{std::move(stream)} {}

    // Runs the main loop until a fragment is readable. A stream that already holds data answers at once; a
    // failed stream or connection answers false without waiting out the timeout (the loop keeps the time).
    // A new default sink ends the wait too: the old sink may have gone quiet for good.
    bool wait_for_buffer(std::chrono::milliseconds timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        m_connection.run_until(
            [this] { return !streaming() || has_data() || m_default_sink.change_pending(); }, deadline);
        return streaming() && has_data();
    }

    // A stream that the live server dropped lost its sink (DONT_MOVE): the sound went to another one. Told
    // once, so that a failed re-opening leaves this stream to the stall rules.
    bool take_default_device_change() override {
        if (!streaming() && m_connection.alive() && !std::exchange(m_sink_loss_told, true)) {
            return true;
        }
        return m_default_sink.take_change();
    }

    // Peek and drop, always paired. A drop that fails takes the packet's bytes back out, since the same
    // data would come again with the next peek.
    bool read_packet(std::vector<std::uint8_t>& pending_bytes) override {
        const void* data = nullptr;
        std::size_t size = 0;
        if (pa_stream_peek(m_stream.get(), &data, &size) < 0) {
            return false;
        }
        if (size == 0) {
            return true; // nothing buffered: a good read of no frames
        }
        const std::size_t before = pending_bytes.size();
        append_packet_bytes(pending_bytes, data, size);
        if (pa_stream_drop(m_stream.get()) < 0) {
            pending_bytes.resize(before);
            return false;
        }
        return true;
    }

    // Corking pauses delivery; the stream stays connected until released. The server's answer is not
    // waited for: a hung server must not hold the loop here, and the outcome is ignored anyway.
    void stop_stream() override {
        if (pa_operation* corking = pa_stream_cork(m_stream.get(), 1, nullptr, nullptr)) {
            pa_operation_unref(corking);
        }
    }

private:
    bool streaming() const { return pa_stream_get_state(m_stream.get()) == PA_STREAM_READY; }
    bool has_data() const {
        const std::size_t readable = pa_stream_readable_size(m_stream.get());
        return readable != static_cast<std::size_t>(-1) && readable > 0;
    }

    // Declared in this order so that each is released before what it uses. The context's callbacks hold the
    // watch's address, which is why it is not movable, and so neither is the stream.
    PulseConnection m_connection;
    DefaultSinkWatch m_default_sink;
    StreamPtr m_stream;
    bool m_sink_loss_told = false;
};

void take_success(pa_stream*, int success, void* data) noexcept {
    *static_cast<bool*>(data) = success != 0;
}

} // namespace

// Each step keeps the error text the front end knows for it; "{}" is filled with PulseAudio's error text
// and its code (see pulse_error.hpp).
std::expected<std::unique_ptr<LoopbackStream>, std::string> open_loopback() {
    const auto deadline = exchange_deadline();

    // 1. A private context, connected to the user's sound server.
    auto connection = PulseConnection::connect("Varnu system audio", deadline);
    if (!connection) {
        return step_failed("DeviceEnumerator init failed: ", connection.error());
    }
    pa_context* const context = connection->context();

    // 2. The server's default sink, recorded through its monitor source.
    const auto sink = connection->default_sink(deadline);
    if (!sink) {
        return step_failed("No default output device for loopback: ", sink.error());
    }

    // 3. The stream format: float32 little-endian, 2 channels (front left, front right), 48000 Hz.
    pa_channel_map channels{};
    pa_channel_map_init_stereo(&channels);

    // 4. A record stream in that format.
    StreamPtr stream{pa_stream_new(context, "Varnu system audio", &stream_spec, &channels)};
    if (!stream) {
        return step_failed("get_iaudioclient failed: ", connection->error());
    }

    // 5. The monitor source must exist on the server; the stream's fragment is a fixed 20 ms.
    if (const auto found = connection->find_source(sink->monitor, deadline); !found) {
        return step_failed("get_periods failed: ", found.error());
    }

    // 6. Connecting the record stream to the monitor with 20 ms fragments (half the
    //    wake-ups of 10 ms); the server converts the sink's own format into ours. DONT_MOVE keeps the
    //    stream on this sink: when the sink goes away the stream fails and says so, and the capture re-opens
    //    on whatever is the default then; when another sink becomes the default, the stream says so and
    //    the capture re-opens on it. Connected corked; step 9 uncorks it.
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = static_cast<std::uint32_t>(-1);
    buffer.prebuf = static_cast<std::uint32_t>(-1);
    buffer.minreq = static_cast<std::uint32_t>(-1);
    buffer.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragment_us, &stream_spec));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(stream.get(), sink->monitor.c_str(), &buffer, flags) < 0) {
        return step_failed("initialize_client failed: ", connection->error());
    }
    connection->run_until([&stream] { return pa_stream_get_state(stream.get()) != PA_STREAM_CREATING; },
                          deadline);
    if (pa_stream_get_state(stream.get()) != PA_STREAM_READY) {
        return step_failed("initialize_client failed: ", connection->error());
    }

    // 7. The buffer attributes: the fragment size the server granted paces every wait for data.
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream.get());
    if (granted == nullptr || granted->fragsize == 0) {
        return step_failed("event handle failed: ",
                           granted == nullptr ? connection->error() : PA_ERR_INVALID);
    }

    // 8. The sample spec the server settled on must be our frame layout.
    const pa_sample_spec* delivered = pa_stream_get_sample_spec(stream.get());
    if (delivered == nullptr || !pa_sample_spec_equal(delivered, &stream_spec) ||
        pa_frame_size(delivered) != stream_frame_bytes) {
        return step_failed("capture client failed: ",
                           delivered == nullptr ? connection->error() : PA_ERR_NOTSUPPORTED);
    }

    // 9. Uncorking the stream: the server starts delivering fragments.
    bool started = false;
    if (!connection->complete(pa_stream_cork(stream.get(), 0, take_success, &started), deadline) ||
        !started) {
        return step_failed("start_stream failed: ", connection->error());
    }

    // 10. Hand the uncorked stream over; the lookups of steps 1 to 5 left nothing behind.
    return std::make_unique<PulseLoopbackStream>(*std::move(connection), sink->name, std::move(stream));
}

} // namespace varnu::audio_capture
