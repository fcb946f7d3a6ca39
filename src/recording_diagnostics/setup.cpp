#include "recording_diagnostics/setup.hpp"

#include <cstdlib>
#include <system_error>
#include <thread>

#include "framework/runtime/error_line.hpp"
#include "recording_diagnostics/browser_failure_journal.hpp"
#include "recording_diagnostics/journal.hpp"
#include "recording_diagnostics/journal_files.hpp"
#include "recording_diagnostics/shell_facts.hpp"

namespace varnu::recording_diagnostics {

void start_detached_thread(std::function<void()> body) {
    std::thread{std::move(body)}.detach();
}

std::expected<void, std::string> setup_recording_diagnostics(const trellis::AppHandle& app) {
    return setup_recording_diagnostics(app, DiagnosticsRuntime{});
}

std::expected<void, std::string> setup_recording_diagnostics(const trellis::AppHandle& app,
                                                             DiagnosticsRuntime runtime) {
    const auto folder = journal_dir(app);
    if (!folder) {
        return std::unexpected{folder.error()};
    }
    auto journal_path = *folder / base_journal_name(current_process_id(), runtime.clock());
    const auto last_heartbeat_ms = runtime.clock();
    app.manage(std::make_shared<Journal>(
        JournalState{
            .current_entry = std::nullopt,
            .journal_path = std::move(journal_path),
            .last_heartbeat_ms = last_heartbeat_ms,
            .heartbeat_missing_reported = false,
        },
        runtime.clock));

    try {
        runtime.start_thread([app, sleep = std::move(runtime.sleep)] { heartbeat_watchdog(app, sleep); });
    } catch (const std::system_error& error) {
        // Fatal by design, like the configuration thread's: stop here, without unwinding the event loop.
        trellis::write_error_line(std::string{"failed to spawn thread: "} + error.what());
        std::_Exit(101);
    }

    if (!app.has_window("main")) {
        return {};
    }
    const auto added = app.add_browser_failure_handler(
        "main", [app](trellis::BrowserFailureKind kind) { journal_browser_failure(app, kind); });
    if (!added) {
        trellis::write_error_line("[recording-diagnostics] crash handler registration failed");
    }
    return {};
}

} // namespace varnu::recording_diagnostics
