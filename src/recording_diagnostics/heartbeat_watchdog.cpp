#include "recording_diagnostics/heartbeat_watchdog.hpp"

#include <thread>

#include "framework/runtime/error_line.hpp"
#include "recording_diagnostics/native_event.hpp"

namespace varnu::recording_diagnostics {

bool sleep_for(std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
    return true;
}

bool heartbeat_report_due(Journal& journal) {
    const auto state = journal.lock();
    if (!state || !(*state)->current_entry || (*state)->heartbeat_missing_reported) {
        return false;
    }
    const auto now = journal.now();
    const auto last = (*state)->last_heartbeat_ms;
    const auto silence = now > last ? now - last : 0;
    if (silence <= heartbeat_silence_limit_ms) {
        return false;
    }
    (*state)->heartbeat_missing_reported = true;
    return true;
}

void heartbeat_watchdog(const trellis::AppHandle& app, const Sleeper& sleep) {
    while (sleep(heartbeat_check_pause)) {
        const auto journal = app.try_state<Journal>();
        if (!journal) {
            trellis::write_error_line("[recording-diagnostics] heartbeat watchdog stopped: no Journal state");
            return;
        }
        // The lock is released before the line is written: record_native_event takes it anew.
        if (heartbeat_report_due(*journal)) {
            record_native_event(app, "heartbeat_missing", std::nullopt);
        }
    }
}

} // namespace varnu::recording_diagnostics
