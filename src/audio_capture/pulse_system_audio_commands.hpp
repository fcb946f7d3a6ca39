#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/runtime/app_handle.hpp"

namespace varnu::audio_capture {

// The five system-audio commands on the PulseAudio platform. Each runs on a worker thread of the
// application's pool, any number at once; none reads arguments from the page.

// null, or the probe's text. Never fails.
nlohmann::json system_audio_reason();

// true when the probe succeeds; otherwise writes "[varnu] system audio unavailable: {}" and answers false.
bool system_audio_supported();

// The same as system_audio_supported: there is no permission to ask for.
bool request_system_audio_permission();

// Starts the capture thread and blocks the worker until it has reported; the error text rejects the call.
[[nodiscard]] std::expected<void, std::string> start_system_audio_capture(const trellis::AppHandle& app);

// Asks the running capture to end; answers at once.
void stop_system_audio_capture();

// As the application ends, on the UI thread: stops the running capture and waits briefly for it to end.
void stop_system_audio_capture_at_exit();

} // namespace varnu::audio_capture
