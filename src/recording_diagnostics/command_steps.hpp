#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "framework/runtime/app_handle.hpp"
#include "recording_diagnostics/journal.hpp"
#include "recording_diagnostics/uuid_text.hpp"

namespace varnu::recording_diagnostics {

// The checked caller and the journal folder: where the commands on a user's files begin.
struct UserJournalFolder {
    UuidText user;
    std::filesystem::path folder;
};

// Checks the caller first ("Invalid diagnostic context"), then resolves the journal folder (its error).
[[nodiscard]] std::expected<UserJournalFolder, std::string>
check_context_and_journal_dir(const trellis::AppHandle& app, std::string_view window,
                              std::string_view user_id);

// The registered Journal with its lock held. The guard is declared last so that it is released before the
// Journal it points into.
struct LockedJournal {
    std::shared_ptr<Journal> journal;
    Journal::Guard state;
};

// "Journal unavailable" when no Journal is registered or its lock is poisoned.
[[nodiscard]] std::expected<LockedJournal, std::string> lock_journal(const trellis::AppHandle& app);

} // namespace varnu::recording_diagnostics
