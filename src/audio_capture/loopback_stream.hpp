#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varnu::audio_capture {

// Every stream delivers 48000 Hz stereo frames of two little-endian float32 samples, left then right.
inline constexpr std::size_t stream_frame_bytes = 8;

// A started loopback stream of the default playback device. Owned and used by one thread only.
class LoopbackStream {
public:
    virtual ~LoopbackStream() = default;

    // True when data is ready to read within `timeout`; false on a timeout, or at once on a broken stream.
    virtual bool wait_for_buffer(std::chrono::milliseconds timeout) = 0;

    // Appends at most one packet at the back of `pending_bytes`. A false answer appended nothing.
    virtual bool read_packet(std::vector<std::uint8_t>& pending_bytes) = 0;

    // Stops delivery; the stream stays alive until released. Failures are not reported.
    virtual void stop_stream() = 0;

    // True once after the system's default playback device became another than the one recorded here, or
    // after the device recorded here went away.
    virtual bool take_default_device_change() = 0;
};

// Opens a started stream on the current default playback device, or answers the failing step's text.
using LoopbackOpener = std::function<std::expected<std::unique_ptr<LoopbackStream>, std::string>()>;

} // namespace varnu::audio_capture
