#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace varnu::recording_diagnostics {

// The journal's clock: milliseconds since 1970-01-01 00:00 UTC.
using Clock = std::function<std::uint64_t()>;

// The system's wall clock in whole milliseconds (rounded down), 0 while it reads earlier than 1970.
std::uint64_t unix_millis_now();

// Milliseconds since 1970 of a time point of the system clock, 0 before 1970.
std::uint64_t unix_millis(std::chrono::system_clock::time_point time);

} // namespace varnu::recording_diagnostics
