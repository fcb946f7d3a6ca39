#include "recording_diagnostics/native_event.hpp"

#include "recording_diagnostics/journal.hpp"
#include "recording_diagnostics/journal_writer.hpp"

namespace varnu::recording_diagnostics {

void record_native_event(const trellis::AppHandle& app, std::string_view kind,
                         std::optional<std::int32_t> code) {
    const auto journal = app.try_state<Journal>();
    if (!journal) {
        return;
    }
    const auto state = journal->lock();
    if (!state || !(*state)->current_entry) {
        return;
    }
    auto entry = *(*state)->current_entry;
    entry.event.at = journal->now();
    entry.event.kind = std::string{kind};
    entry.event.code = code;
    (void)append_journal_line((*state)->journal_path, entry);
}

} // namespace varnu::recording_diagnostics
