#pragma once

#include <atomic>

namespace varnu::audio_capture {

// True exactly while a loopback capture thread exists (claimed by a start, cleared as the thread ends or
// when no thread could be created).
extern std::atomic<bool> LOOPBACK_RUNNING;

// Asks the running capture to end; read by the capture loop at the top of every pass.
extern std::atomic<bool> LOOPBACK_STOP;

// Claims LOOPBACK_RUNNING and clears a stop left from before, as one step against a concurrent stop.
// False, with both flags untouched, when a capture thread exists already.
[[nodiscard]] bool claim_loopback();

// Clears LOOPBACK_RUNNING and wakes whoever waits on it. Called once per successful claim.
void release_loopback();

// Sets LOOPBACK_STOP. Never waits for the capture to end.
void request_loopback_stop();

} // namespace varnu::audio_capture
