/*
 * Translates a browser failure kind into a journal code and records it as the native event
 * "webview_process_failed".
 */
#include "recording_diagnostics/browser_failure_journal.hpp"

#include "recording_diagnostics/native_event.hpp"

namespace varnu::recording_diagnostics {

std::int32_t browser_failure_code(trellis::BrowserFailureKind kind) {
    switch (kind) {
    case trellis::BrowserFailureKind::unresponsive:
        return 2;
    case trellis::BrowserFailureKind::crashed:
    case trellis::BrowserFailureKind::exceeded_memory_limit:
    case trellis::BrowserFailureKind::terminated_by_api:
        // These three kinds, and any value outside the enumerators, fall through to code 1. Only
        // `unresponsive` yields 2.
        break;
    }
    return 1;
}

void journal_browser_failure(const trellis::AppHandle& app, trellis::BrowserFailureKind kind) {
    record_native_event(app, "webview_process_failed", browser_failure_code(kind));
}

} // namespace varnu::recording_diagnostics
