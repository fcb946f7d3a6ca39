/*
 * Adapts a platform's probe and capture services into command answers. `reason` and `supported`
 * each run the probe afresh. `start` goes to `start_loopback_capture` and `stop` to
 * `request_loopback_stop`.
 */
#include "audio_capture/system_audio_commands_core.hpp"

#include <utility>

#include "audio_capture/capture_flags.hpp"
#include "audio_capture/capture_start.hpp"

namespace varnu::audio_capture {

SystemAudioCommands::SystemAudioCommands(AudioProbe probe, CaptureServices capture)
    : m_probe{std::move(probe)}, m_capture{std::move(capture)} {}

nlohmann::json SystemAudioCommands::reason() const {
    const auto probed = m_probe();
    if (probed) {
        return nullptr;
    }
    return probed.error();
}

bool SystemAudioCommands::supported() const {
    const auto probed = m_probe();
    if (!probed) {
        // Only a failed probe writes, through the capture services' `write_line`, behind the
        // shared prefix.
        m_capture.write_line(std::string{unavailable_line_prefix} + probed.error());
    }
    return probed.has_value();
}

std::expected<void, std::string> SystemAudioCommands::start(const trellis::AppHandle& app) const {
    return start_loopback_capture(app, m_capture);
}

void SystemAudioCommands::stop() {
    request_loopback_stop();
}

} // namespace varnu::audio_capture
