#include "recording_diagnostics/native_event.hpp"

#include "framework/runtime/ignore_failure.hpp"
#include "recording_diagnostics/command_steps.hpp"
#include "recording_diagnostics/journal_writer.hpp"

namespace varnu::recording_diagnostics {

void record_native_event(const trellis::AppHandle& app, std::string_view kind,
                         std::optional<std::int32_t> code) {
    const auto locked = lock_journal(app);
    if (!locked || !locked->state->current_entry) {
        return;
    }
    auto entry = *locked->state->current_entry;
    entry.event.at = locked->journal->now();
    entry.event.kind = std::string{kind};
    entry.event.code = code;
    // Native events are recorded silently: a failed write has no one to be reported to.
    trellis::ignore_failure(append_journal_line(locked->state->journal_path, entry));
}

} // namespace varnu::recording_diagnostics
