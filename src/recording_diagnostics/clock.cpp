/*
 * Converts system-clock time points to whole milliseconds since the epoch, rounding down and
 * clamping earlier times to 0.
 */
#include "recording_diagnostics/clock.hpp"

namespace varnu::recording_diagnostics {

std::uint64_t unix_millis(std::chrono::system_clock::time_point time) {
    const auto since_epoch = time.time_since_epoch();
    // Checked before the cast, since a negative count would wrap to a huge unsigned value. For
    // example, 1999999 microseconds floors to 1999.
    if (since_epoch.count() < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(std::chrono::floor<std::chrono::milliseconds>(since_epoch).count());
}

std::uint64_t unix_millis_now() {
    return unix_millis(std::chrono::system_clock::now());
}

} // namespace varnu::recording_diagnostics
