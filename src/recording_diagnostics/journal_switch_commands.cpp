/*
 * Implements the clear, enable and detach commands. clear writes the user's disabled marker, drops
 * the recording in progress under the Journal's lock, and deletes each of the user's journal
 * files. enable removes the marker. detach drops the recording in progress when it belongs to the
 * caller. While the marker exists, append_journal_line writes nothing for that user.
 */
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "framework/runtime/file_descriptor.hpp"
#include "recording_diagnostics/command_steps.hpp"
#include "recording_diagnostics/commands.hpp"
#include "recording_diagnostics/diagnostic_context.hpp"
#include "recording_diagnostics/journal_files.hpp"

namespace varnu::recording_diagnostics {

namespace {

// An empty file: created when absent, truncated when present.
std::expected<void, std::string> write_marker(const std::filesystem::path& path) {
    const trellis::FileDescriptor marker{
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (!marker) {
        return std::unexpected{errno_text(errno)};
    }
    struct stat info {};
    // If fstat fails, the marker still stands; its permissions are narrowed only when they could
    // be read.
    if (::fstat(marker.get(), &info) == 0) {
        keep_file_owner_only(marker.get(), info);
    }
    return {};
}

std::expected<void, std::string> delete_user_files(const std::filesystem::path& folder,
                                                   const UuidText& user) {
    std::error_code error;
    std::filesystem::directory_iterator listing{folder, error};
    if (error) {
        return std::unexpected{error_text(error)};
    }
    const auto prefix = user_files_prefix(user);
    for (; listing != std::filesystem::directory_iterator{}; listing.increment(error)) {
        const auto& path = listing->path();
        // The prefix matches the user's files of every process, both the current ones and the
        // ".previous" copies. The "disabled-" marker does not match, so it survives.
        if (!path.filename().string().starts_with(prefix)) {
            continue;
        }
        // Deletion stops at the first file that cannot be removed, and any files already deleted
        // stay deleted.
        if (auto deleted = delete_file(path); !deleted) {
            return deleted;
        }
    }
    return {};
}

} // namespace

std::expected<void, std::string> recording_diagnostics_clear(const trellis::AppHandle& app,
                                                             std::string_view window,
                                                             std::string_view user_id) {
    const auto located = check_context_and_journal_dir(app, window, user_id);
    if (!located) {
        return std::unexpected{located.error()};
    }
    // The marker comes first, so a failure here leaves nothing cleared. Once the marker exists,
    // append_journal_line adds no new lines for this user.
    if (auto marker = write_marker(marker_path(located->folder, located->user)); !marker) {
        return marker;
    }

    const auto locked = lock_journal(app);
    if (!locked) {
        return std::unexpected{locked.error()};
    }
    // The lock stays held until the function returns, so the deletion below runs while no holder
    // of the Journal's lock can touch the state.
    locked->state->current_entry.reset();
    // The folder is looked up again through journal_dir, which recreates it and narrows its
    // permissions again if needed.
    const auto folder = journal_dir(app);
    if (!folder) {
        return std::unexpected{folder.error()};
    }
    return delete_user_files(*folder, located->user);
}

std::expected<void, std::string> recording_diagnostics_enable(const trellis::AppHandle& app,
                                                              std::string_view window,
                                                              std::string_view user_id) {
    const auto located = check_context_and_journal_dir(app, window, user_id);
    if (!located) {
        return std::unexpected{located.error()};
    }
    const auto marker = marker_path(located->folder, located->user);
    // With no marker there is nothing to undo, so enabling twice succeeds.
    if (!has_file_info(marker)) {
        return {};
    }
    return delete_file(marker);
}

std::expected<void, std::string> recording_diagnostics_detach(const trellis::AppHandle& app,
                                                              std::string_view window,
                                                              std::string_view user_id) {
    // detach checks only the caller's context; it needs no journal folder.
    if (auto context = check_diagnostic_context(window, user_id); !context) {
        return std::unexpected{std::move(context.error())};
    }
    const auto locked = lock_journal(app);
    if (!locked) {
        return std::unexpected{locked.error()};
    }
    auto& current = locked->state->current_entry;
    // A recording of another user is left in progress.
    if (current && current->user_id == user_id) {
        current.reset();
    }
    return {};
}

} // namespace varnu::recording_diagnostics
