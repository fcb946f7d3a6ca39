#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "audio_capture/capture_services.hpp"
#include "framework/runtime/app_handle.hpp"

namespace varnu::audio_capture {

// Checks that the sound server answers and has a default playback device; opens no stream. Answers one
// of the two probe texts on failure.
using AudioProbe = std::function<std::expected<void, std::string>()>;

inline constexpr std::string_view unavailable_line_prefix = "[varnu] system audio unavailable: ";

// The five system-audio commands over a platform's probe and capture. Each call may run on any worker
// thread, several at once.
class SystemAudioCommands {
public:
    SystemAudioCommands(AudioProbe probe, CaptureServices capture);

    // null, or the probe's text. Writes nothing.
    nlohmann::json reason() const;

    // The answer of both system_audio_supported and request_system_audio_permission: the probe's text
    // goes to the standard error stream and the answer is false.
    bool supported() const;

    // Blocks until the capture thread has reported.
    [[nodiscard]] std::expected<void, std::string> start(const trellis::AppHandle& app) const;

    // Never waits and never fails.
    static void stop();

private:
    AudioProbe m_probe;
    CaptureServices m_capture;
};

} // namespace varnu::audio_capture
