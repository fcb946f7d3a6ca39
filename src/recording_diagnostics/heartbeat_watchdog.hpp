#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>

#include "framework/runtime/app_handle.hpp"
#include "recording_diagnostics/journal.hpp"

namespace varnu::recording_diagnostics {

inline constexpr std::chrono::seconds heartbeat_check_pause{30};
inline constexpr std::uint64_t heartbeat_silence_limit_ms = 120000;

// Sleeps for the given time; answering false ends the watchdog.
using Sleeper = std::function<bool(std::chrono::milliseconds)>;

// The process's own sleeper: the full pause, cut short only by `stop` (then false).
bool sleep_unless_stopped(std::stop_token stop, std::chrono::milliseconds pause);

// One check: when a recording is in progress, not yet reported and silent for more than two minutes, marks it
// reported and answers true.
bool heartbeat_report_due(Journal& journal);

// The body of the watchdog thread: every 30 seconds (the first check too, after the pause) one check, and a
// "heartbeat_missing" line when it is due. Ends when the sleeper says so or the application has gone, and,
// with a line on the standard error stream, when no Journal is registered. Holds the application only during
// a check.
void heartbeat_watchdog(const trellis::WeakAppHandle& weak_app, const Sleeper& sleep);

} // namespace varnu::recording_diagnostics
