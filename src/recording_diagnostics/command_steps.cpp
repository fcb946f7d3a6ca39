/*
 * Holds the two first steps that diagnostics commands share: checking the caller and resolving the
 * journal folder, and locking the registered Journal. Each step passes the first error through as
 * the command's answer.
 */
#include "recording_diagnostics/command_steps.hpp"

#include "recording_diagnostics/diagnostic_context.hpp"
#include "recording_diagnostics/journal_files.hpp"

namespace varnu::recording_diagnostics {

std::expected<UserJournalFolder, std::string> check_context_and_journal_dir(const trellis::AppHandle& app,
                                                                            std::string_view window,
                                                                            std::string_view user_id) {
    // The caller is checked before the folder, so a bad context never touches the file system.
    auto user = check_diagnostic_context(window, user_id);
    if (!user) {
        return std::unexpected{std::move(user.error())};
    }
    auto folder = journal_dir(app);
    if (!folder) {
        return std::unexpected{std::move(folder.error())};
    }
    return UserJournalFolder{.user = std::move(*user), .folder = std::move(*folder)};
}

// Both failures answer the same text, so callers cannot tell a missing Journal from a poisoned
// lock.
std::expected<LockedJournal, std::string> lock_journal(const trellis::AppHandle& app) {
    auto journal = app.try_state<Journal>();
    if (!journal) {
        return std::unexpected{std::string{journal_unavailable_text}};
    }
    auto state = journal->lock();
    if (!state) {
        return std::unexpected{std::string{journal_unavailable_text}};
    }
    // The shared_ptr travels with the guard, so the Journal outlives the lock the guard holds.
    return LockedJournal{.journal = std::move(journal), .state = std::move(*state)};
}

} // namespace varnu::recording_diagnostics
