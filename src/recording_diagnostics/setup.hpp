#pragma once

#include <expected>
#include <functional>
#include <string>

#include "framework/runtime/app_handle.hpp"
#include "recording_diagnostics/clock.hpp"
#include "recording_diagnostics/heartbeat_watchdog.hpp"

namespace varnu::recording_diagnostics {

// Starts `body` on a new detached thread; throws std::system_error when the system refuses.
using ThreadStarter = std::function<void(std::function<void()> body)>;

void start_detached_thread(std::function<void()> body);

// What setup gives the journal and its watchdog; tests replace the clock, the sleeper and the thread.
struct DiagnosticsRuntime {
    Clock clock = unix_millis_now;
    Sleeper sleep = sleep_for;
    ThreadStarter start_thread = start_detached_thread;
};

// Creates the journal folder, registers the Journal state, starts the heartbeat watchdog and journals
// failures of the main window's browser process. The error is the folder's; a watchdog thread that cannot
// start ends the program with "failed to spawn thread: {reason}" (exit code 101).
[[nodiscard]] std::expected<void, std::string> setup_recording_diagnostics(const trellis::AppHandle& app);
[[nodiscard]] std::expected<void, std::string> setup_recording_diagnostics(const trellis::AppHandle& app,
                                                                           DiagnosticsRuntime runtime);

} // namespace varnu::recording_diagnostics
