#include "audio_capture/pulse_probe.hpp"

#include "audio_capture/probe_texts.hpp"
#include "audio_capture/pulse_connection.hpp"
#include "audio_capture/pulse_error.hpp"

namespace varnu::audio_capture {

std::expected<void, std::string> probe_system_audio() {
    // Bounded as an opening is, so that a hung server is answered with the opening's timeout.
    const auto deadline = exchange_deadline();

    // Creating the device enumerator: connecting to the sound server.
    auto connection = PulseConnection::connect("Varnu audio probe", deadline);
    if (!connection) {
        return std::unexpected{
            audio_subsystem_unavailable_text(pulse_failure_description(connection.error()))};
    }
    // The default render endpoint: the same default sink (and monitor) that the capture records.
    if (const auto sink = connection->default_sink(deadline); !sink) {
        return std::unexpected{no_default_playback_device_text(pulse_failure_description(sink.error()))};
    }
    return {};
}

} // namespace varnu::audio_capture
