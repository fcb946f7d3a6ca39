#pragma once

#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "framework/runtime/app_handle.hpp"
#include "recording_diagnostics/clock.hpp"
#include "recording_diagnostics/heartbeat_watchdog.hpp"

namespace varnu::recording_diagnostics {

// Sleeps for the given time unless the stop token is triggered first; false when it was.
using StoppableSleeper = std::function<bool(std::stop_token, std::chrono::milliseconds)>;

// Starts `body` on a new thread and hands it the thread's stop token; throws std::system_error when the
// system refuses.
using ThreadStarter = std::function<std::jthread(std::function<void(std::stop_token)> body)>;

std::jthread start_stoppable_thread(std::function<void(std::stop_token)> body);

// What setup gives the journal and its watchdog; tests replace the clock, the sleeper and the thread.
struct DiagnosticsRuntime {
    Clock clock = unix_millis_now;
    StoppableSleeper sleep = sleep_unless_stopped;
    ThreadStarter start_thread = start_stoppable_thread;
};

// Creates the journal folder, registers the Journal state, starts the heartbeat watchdog and journals
// failures of the main window's browser process. The error is the folder's; a watchdog thread that cannot
// start ends the program with "failed to spawn thread: {reason}" (exit code 101).
[[nodiscard]] std::expected<void, std::string> setup_recording_diagnostics(const trellis::AppHandle& app);
[[nodiscard]] std::expected<void, std::string> setup_recording_diagnostics(const trellis::AppHandle& app,
                                                                           DiagnosticsRuntime runtime);

// For the application's end, on the UI thread: wakes the heartbeat watchdog and waits for its thread to end,
// which takes no longer than a check in progress. Does nothing when setup started none.
void stop_heartbeat_watchdog(const trellis::AppHandle& app);

} // namespace varnu::recording_diagnostics
