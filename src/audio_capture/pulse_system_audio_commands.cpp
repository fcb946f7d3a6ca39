#include "audio_capture/pulse_system_audio_commands.hpp"

#include <chrono>

#include "audio_capture/capture_flags.hpp"
#include "audio_capture/pulse_loopback.hpp"
#include "audio_capture/pulse_probe.hpp"
#include "audio_capture/system_audio_commands_core.hpp"

namespace varnu::audio_capture {

namespace {

SystemAudioCommands pulse_commands() {
    return SystemAudioCommands{probe_system_audio, CaptureServices{.open_loopback = open_loopback}};
}

} // namespace

nlohmann::json system_audio_reason() {
    return pulse_commands().reason();
}

bool system_audio_supported() {
    return pulse_commands().supported();
}

bool request_system_audio_permission() {
    return pulse_commands().supported();
}

std::expected<void, std::string> start_system_audio_capture(const trellis::AppHandle& app) {
    return pulse_commands().start(app);
}

void stop_system_audio_capture() {
    SystemAudioCommands::stop();
}

void stop_system_audio_capture_at_exit() {
    // Longer than one buffer wait of the capture loop (one second), short enough not to hold up an exit.
    constexpr std::chrono::milliseconds exit_wait{1500};
    stop_loopback_and_wait(exit_wait);
}

} // namespace varnu::audio_capture
