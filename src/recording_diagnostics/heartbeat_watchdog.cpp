/*
 * Watches the recording in progress and writes one "heartbeat_missing" line when it has gone
 * silent. Each round sleeps through the Sleeper, then takes the application from its weak handle
 * and looks up the Journal. heartbeat_report_due tests the silence and sets the reported flag
 * under the Journal's lock, so the report is made once until the flag is cleared.
 */
#include "recording_diagnostics/heartbeat_watchdog.hpp"

#include <condition_variable>
#include <mutex>

#include "framework/runtime/error_line.hpp"
#include "recording_diagnostics/native_event.hpp"

namespace varnu::recording_diagnostics {

bool sleep_unless_stopped(std::stop_token stop, std::chrono::milliseconds pause) {
    // The mutex exists only because condition_variable_any waits on a lock; nothing else shares
    // it.
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock{mutex};
    // The predicate never holds: only the stop request or the end of the pause ends the wait.
    stopped.wait_for(lock, stop, pause, [] { return false; });
    // Answers false when the wait ended because of a stop request, and true after the full pause.
    return !stop.stop_requested();
}

bool heartbeat_report_due(Journal& journal) {
    const auto state = journal.lock();
    // A poisoned lock, no recording, or a report already made all mean there is nothing to report.
    if (!state || !(*state)->current_entry || (*state)->heartbeat_missing_reported) {
        return false;
    }
    const auto now = journal.now();
    const auto last = (*state)->last_heartbeat_ms;
    // A clock reading at or behind the last heartbeat counts as no silence, so the unsigned
    // subtraction never wraps.
    const auto silence = now > last ? now - last : 0;
    // With a limit of 120000, a silence of 120000 ms is not reported and a silence of 120001 ms
    // is.
    if (silence <= heartbeat_silence_limit_ms) {
        return false;
    }
    (*state)->heartbeat_missing_reported = true;
    return true;
}

void heartbeat_watchdog(const trellis::WeakAppHandle& weak_app, const Sleeper& sleep) {
    while (sleep(heartbeat_check_pause)) {
        const auto app = weak_app.lock();
        if (!app) {
            return;
        }
        const auto journal = app->try_state<Journal>();
        if (!journal) {
            trellis::write_error_line("[recording-diagnostics] heartbeat watchdog stopped: no Journal state");
            return;
        }
        // The lock is released before the line is written: record_native_event takes it anew.
        if (heartbeat_report_due(*journal)) {
            record_native_event(*app, "heartbeat_missing", std::nullopt);
        }
    }
}

} // namespace varnu::recording_diagnostics
