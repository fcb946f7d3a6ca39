/*
 * Appends one diagnostics event for a user. The caller, the recording id and the event kind are
 * checked first, each failure answering its own error text. The event is then stamped with this
 * process's id and the pill window's visibility and wrapped in an entry with the shell, runtime
 * and OS versions. Under the journal's lock, the shared JournalState that tracks the recording in
 * progress is updated, one line is written, and a successfully written "stop" clears that
 * recording.
 */
#include "recording_diagnostics/command_steps.hpp"
#include "recording_diagnostics/commands.hpp"
#include "recording_diagnostics/diagnostic_context.hpp"
#include "recording_diagnostics/journal_writer.hpp"
#include "recording_diagnostics/shell_facts.hpp"

namespace varnu::recording_diagnostics {

namespace {

// Example: a "start" for recording A at 1000 makes A current and sets the last heartbeat to 1000.
// A later "heartbeat" for B leaves A's fields alone but still moves the last heartbeat, since that
// step does not compare ids.
void update_recording_in_progress(JournalState& state, const Entry& entry, std::uint64_t now) {
    const auto& event = entry.event;
    if (event.kind == "start") {
        state.current_entry = entry;
        state.heartbeat_missing_reported = false;
    }
    if (state.current_entry && state.current_entry->event.recording_id == event.recording_id) {
        auto& current = state.current_entry->event;
        // A missing chunk count keeps the last one known. Pill visibility is always overwritten.
        if (event.chunks) {
            current.chunks = event.chunks;
        }
        current.pill_visible = event.pill_visible;
    }
    if (event.kind == "start" || event.kind == "heartbeat") {
        state.last_heartbeat_ms = now;
    }
}

} // namespace

std::expected<void, std::string> recording_diagnostics_append(const trellis::AppHandle& app,
                                                              std::string_view window,
                                                              std::string_view user_id, Event event) {
    if (auto context = check_diagnostic_context(window, user_id); !context) {
        return std::unexpected{std::move(context.error())};
    }
    // A recording id that is not UUID text is reported as an invalid context, not as an invalid
    // event.
    if (!is_uuid_text(event.recording_id)) {
        return std::unexpected{std::string{invalid_context_text}};
    }
    if (!is_accepted_kind(event.kind)) {
        return std::unexpected{std::string{invalid_event_text}};
    }

    // Whatever process id and pill visibility the page sent are replaced by the shell's own
    // values.
    event.process_id = current_process_id();
    event.pill_visible = app.window_visible("pill");
    const Entry entry{
        .user_id = std::string{user_id},
        .event = std::move(event),
        .shell_version = app.package_version(),
        .runtime_version = runtime_version(app),
        .process_id = current_process_id(),
        .window = std::string{window},
        .os_version = os_version(),
    };

    // The lock stays held through the state update and the file write, which happen in that order.
    const auto locked = lock_journal(app);
    if (!locked) {
        return std::unexpected{locked.error()};
    }
    auto& state = *locked->state;
    update_recording_in_progress(state, entry, locked->journal->now());
    auto written = append_journal_line(state.journal_path, entry);
    // A "stop" whose line failed to write keeps the recording as current.
    if (written && entry.event.kind == "stop") {
        state.current_entry.reset();
    }
    return written;
}

} // namespace varnu::recording_diagnostics
