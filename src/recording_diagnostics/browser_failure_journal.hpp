#pragma once

#include <cstdint>

#include "framework/runtime/app_handle.hpp"
#include "framework/runtime/browser_failure.hpp"

namespace varnu::recording_diagnostics {

// The failure kind as journaled: 1 for a render process that exited (crashed, over its memory limit or
// terminated), 2 for one that stopped responding.
std::int32_t browser_failure_code(trellis::BrowserFailureKind kind);

// Journals a failure of the main window's web process as "webview_process_failed" with its code.
void journal_browser_failure(const trellis::AppHandle& app, trellis::BrowserFailureKind kind);

} // namespace varnu::recording_diagnostics
