#pragma once

#include <atomic>
#include <chrono>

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

// For the application's end: sets LOOPBACK_STOP and waits up to `limit` for the capture thread to be gone,
// so that it neither emits into an application being taken down nor runs on as the process exits. True
// when no capture thread is left.
bool stop_loopback_and_wait(std::chrono::milliseconds limit);

} // namespace varnu::audio_capture
