#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "audio_capture/pulse_handles.hpp"

namespace varnu::audio_capture {

// PulseAudio error numbers (pa_error_code) travel as plain ints.
using PulseError = int;

// When a wait on the server gives up; none means the library's own timeouts alone bound it.
using PulseDeadline = std::optional<std::chrono::steady_clock::time_point>;

// The deadline of an exchange with the server that begins now (an opening, a probe): a hung server fails it
// with the "timeout" error instead of holding the caller for the library's own timeouts (30 s per request).
// A healthy server needs a few milliseconds.
[[nodiscard]] std::chrono::steady_clock::time_point exchange_deadline();

// The server's default sink and the monitor source that records it.
struct DefaultSink {
    std::string name;
    std::string monitor;
};

// One private main loop and one context, used by the thread that made them and by no other. Nothing is
// registered with `this` as callback data, so the connection can move.
class PulseConnection {
public:
    // Connects to the user's sound server (never spawning one) and waits until the context is ready, has
    // failed or `deadline` has passed.
    [[nodiscard]] static std::expected<PulseConnection, PulseError>
    connect(const char* client_name, PulseDeadline deadline = std::nullopt);

    pa_context* context() const { return m_context.get(); }

    bool ready() const;

    // False once the context has failed or was terminated.
    bool alive() const;

    // The context's error; "timeout" when the context is still alive and names none (a wait gave up on a
    // silent server), "connection terminated" when it failed without naming one.
    PulseError error() const;

    // Runs the main loop until `done` answers true. False when the context fails first or `deadline`
    // passes; a deadline already passed still dispatches once what has arrived.
    bool run_until(const std::function<bool()>& done, PulseDeadline deadline = std::nullopt);

    // Runs `operation` to its end; false when it could not be started, the context failed first or
    // `deadline` passed.
    bool complete(pa_operation* operation, PulseDeadline deadline = std::nullopt);

    // The server's default sink with its monitor source.
    [[nodiscard]] std::expected<DefaultSink, PulseError> default_sink(PulseDeadline deadline = std::nullopt);

    // Succeeds when the server has a source of this name.
    [[nodiscard]] std::expected<void, PulseError> find_source(const std::string& name,
                                                              PulseDeadline deadline);

private:
    PulseConnection(MainloopPtr mainloop, ContextPtr context);

    MainloopPtr m_mainloop;
    ContextPtr m_context; // declared after the main loop, so released before it
};

} // namespace varnu::audio_capture
