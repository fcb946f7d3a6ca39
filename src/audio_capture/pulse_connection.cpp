/*
 * Connects to the PulseAudio server and finds the monitor source that records the default sink,
 * driving the client's main loop by hand on the calling thread. connect runs the loop until the
 * context is ready. Each query starts a server operation, and complete runs the loop until that
 * operation ends or its deadline passes. Query callbacks fill a FoundName on the caller's stack,
 * and every failure is answered as a PulseAudio error code.
 */
#include "audio_capture/pulse_connection.hpp"

#include <algorithm>
#include <climits>
#include <utility>

namespace varnu::audio_capture {

namespace {

// What a query callback found; written on the connection's own thread while it runs the main loop.
struct FoundName {
    // Stays empty when no callback matched, and the queries turn that into PA_ERR_NOENTITY.
    std::optional<std::string> name;
};

void take_default_sink(pa_context*, const pa_server_info* info, void* data) noexcept {
    // An empty default sink name counts as no sink, just like a null one.
    if (info != nullptr && info->default_sink_name != nullptr && *info->default_sink_name != '\0') {
        static_cast<FoundName*>(data)->name = info->default_sink_name;
    }
}

void take_monitor(pa_context*, const pa_sink_info* info, int end_of_list, void* data) noexcept {
    // The call that ends or aborts the list has a nonzero end_of_list and no entry; only entry
    // calls store a name.
    if (end_of_list == 0 && info != nullptr && info->monitor_source_name != nullptr) {
        static_cast<FoundName*>(data)->name = info->monitor_source_name;
    }
}

void take_source(pa_context*, const pa_source_info* info, int end_of_list, void* data) noexcept {
    if (end_of_list == 0 && info != nullptr && info->name != nullptr) {
        static_cast<FoundName*>(data)->name = info->name;
    }
}

constexpr std::chrono::milliseconds exchange_limit{1000};

} // namespace

// Passing one result to several calls makes them share a single second.
std::chrono::steady_clock::time_point exchange_deadline() {
    return std::chrono::steady_clock::now() + exchange_limit;
}

PulseConnection::PulseConnection(MainloopPtr mainloop, ContextPtr context)
    : m_mainloop{std::move(mainloop)}, m_context{std::move(context)} {}

std::expected<PulseConnection, PulseError> PulseConnection::connect(const char* client_name,
                                                                    PulseDeadline deadline) {
    MainloopPtr mainloop{pa_mainloop_new()};
    // Allocation failures have no context errno to report, so they become PA_ERR_INTERNAL.
    if (!mainloop) {
        return std::unexpected{PA_ERR_INTERNAL};
    }
    ContextPtr context{pa_context_new(pa_mainloop_get_api(mainloop.get()), client_name)};
    if (!context) {
        return std::unexpected{PA_ERR_INTERNAL};
    }
    // No server is spawned when none is running, and nullptr selects the default server.
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return std::unexpected{pa_context_errno(context.get())};
    }
    PulseConnection connection{std::move(mainloop), std::move(context)};
    if (!connection.run_until([&connection] { return connection.ready(); }, deadline)) {
        return std::unexpected{connection.error()};
    }
    return connection;
}

bool PulseConnection::ready() const {
    return pa_context_get_state(m_context.get()) == PA_CONTEXT_READY;
}

bool PulseConnection::alive() const {
    return PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get()));
}

PulseError PulseConnection::error() const {
    // With no errno set, a context still in a good state means the deadline ran out; otherwise the
    // server went away.
    const int error = pa_context_errno(m_context.get());
    if (error != PA_OK) {
        return error;
    }
    return alive() ? PA_ERR_TIMEOUT : PA_ERR_CONNECTIONTERMINATED;
}

bool PulseConnection::run_until(const std::function<bool()>& done, PulseDeadline deadline) {
    using std::chrono::microseconds;
    // Set when the deadline has passed, so that the round which dispatches without waiting is the
    // last one.
    bool last_round = false;
    while (!done()) {
        if (!alive() || last_round) {
            return false;
        }
        int timeout_us = -1;
        if (deadline) {
            // A deadline that has passed still dispatches once what is ready, without waiting.
            auto left = *deadline - std::chrono::steady_clock::now();
            last_round = left <= left.zero();
            left = std::max(left, left.zero());
            // Rounded up so a wait never ends just short of the deadline, and capped so a far
            // deadline still fits an int.
            timeout_us =
                static_cast<int>(std::min<long long>(std::chrono::ceil<microseconds>(left).count(), INT_MAX));
        }
        // Any failed main-loop step ends the wait, and the caller then reads error().
        if (pa_mainloop_prepare(m_mainloop.get(), timeout_us) < 0 || pa_mainloop_poll(m_mainloop.get()) < 0 ||
            pa_mainloop_dispatch(m_mainloop.get()) < 0) {
            return false;
        }
    }
    return true;
}

bool PulseConnection::complete(pa_operation* started, PulseDeadline deadline) {
    // Releases the query's reference on every path; a null one means the query could not be sent.
    const OperationPtr operation{started};
    if (!operation) {
        return false;
    }
    // Only an operation that reached DONE counts, so a timeout or a cancellation gives false.
    run_until([&operation] { return pa_operation_get_state(operation.get()) != PA_OPERATION_RUNNING; },
              deadline);
    return pa_operation_get_state(operation.get()) == PA_OPERATION_DONE;
}

std::expected<DefaultSink, PulseError> PulseConnection::default_sink(PulseDeadline deadline) {
    FoundName sink;
    // Both round trips share one deadline: the server info names the default sink, and that sink's
    // info then names its monitor.
    if (!complete(pa_context_get_server_info(m_context.get(), take_default_sink, &sink), deadline)) {
        return std::unexpected{error()};
    }
    if (!sink.name) {
        return std::unexpected{PA_ERR_NOENTITY}; // the server has no sink at all
    }
    FoundName monitor;
    if (!complete(
            pa_context_get_sink_info_by_name(m_context.get(), sink.name->c_str(), take_monitor, &monitor),
            deadline)) {
        return std::unexpected{error()};
    }
    if (!monitor.name) {
        return std::unexpected{PA_ERR_NOENTITY}; // the default sink went away meanwhile
    }
    return DefaultSink{.name = *std::move(sink.name), .monitor = *std::move(monitor.name)};
}

std::expected<void, PulseError> PulseConnection::find_source(const std::string& name,
                                                             PulseDeadline deadline) {
    FoundName source;
    if (!complete(pa_context_get_source_info_by_name(m_context.get(), name.c_str(), take_source, &source),
                  deadline)) {
        return std::unexpected{error()};
    }
    if (!source.name) {
        return std::unexpected{PA_ERR_NOENTITY};
    }
    return {};
}

} // namespace varnu::audio_capture
