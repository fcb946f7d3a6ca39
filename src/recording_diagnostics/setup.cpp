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

namespace {

// The watchdog's thread, kept where the application's end finds it.
struct WatchdogThread {
    std::jthread thread;
};

} // namespace

std::jthread start_stoppable_thread(std::function<void(std::stop_token)> body) {
    return std::jthread{std::move(body)};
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
        // A weak handle: the watchdog must not keep the application from being released at its end.
        auto thread = runtime.start_thread([weak_app = app.weak(),
                                            sleep = std::move(runtime.sleep)](std::stop_token stop) {
            heartbeat_watchdog(weak_app, [&](std::chrono::milliseconds pause) { return sleep(stop, pause); });
        });
        app.manage(std::make_shared<WatchdogThread>(std::move(thread)));
    } catch (const std::system_error& error) {
        // Fatal by design, like the configuration thread's: stop here, without unwinding the event loop.
        trellis::write_error_line(std::string{"failed to spawn thread: "} + error.what());
        std::_Exit(101);
    }

    if (!app.has_window("main")) {
        return {};
    }
    // The application owns its handlers: a strong handle here would keep it alive for ever.
    const auto added =
        app.add_browser_failure_handler("main", [weak_app = app.weak()](trellis::BrowserFailureKind kind) {
            if (const auto app = weak_app.lock()) {
                journal_browser_failure(*app, kind);
            }
        });
    if (!added) {
        trellis::write_error_line("[recording-diagnostics] crash handler registration failed");
    }
    return {};
}

void stop_heartbeat_watchdog(const trellis::AppHandle& app) {
    if (const auto watchdog = app.try_state<WatchdogThread>(); watchdog && watchdog->thread.joinable()) {
        watchdog->thread.request_stop();
        watchdog->thread.join();
    }
}

} // namespace varnu::recording_diagnostics
