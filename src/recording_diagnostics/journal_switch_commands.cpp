#include <cerrno>
#include <fcntl.h>

#include "recording_diagnostics/commands.hpp"
#include "recording_diagnostics/diagnostic_context.hpp"
#include "recording_diagnostics/file_descriptor.hpp"
#include "recording_diagnostics/journal.hpp"
#include "recording_diagnostics/journal_files.hpp"

namespace varnu::recording_diagnostics {

namespace {

// An empty file: created when absent, truncated when present.
std::expected<void, std::string> write_marker(const std::filesystem::path& path) {
    const FileDescriptor marker{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (!marker) {
        return std::unexpected{errno_text(errno)};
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
        if (!path.filename().string().starts_with(prefix)) {
            continue;
        }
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
    const auto user = check_diagnostic_context(window, user_id);
    if (!user) {
        return std::unexpected{user.error()};
    }
    const auto folder_for_marker = journal_dir(app);
    if (!folder_for_marker) {
        return std::unexpected{folder_for_marker.error()};
    }
    if (auto marker = write_marker(marker_path(*folder_for_marker, *user)); !marker) {
        return marker;
    }

    const auto journal = app.try_state<Journal>();
    if (!journal) {
        return std::unexpected{std::string{journal_unavailable_text}};
    }
    auto state = journal->lock();
    if (!state) {
        return std::unexpected{std::string{journal_unavailable_text}};
    }
    (*state)->current_entry.reset();
    const auto folder = journal_dir(app);
    if (!folder) {
        return std::unexpected{folder.error()};
    }
    return delete_user_files(*folder, *user);
}

std::expected<void, std::string> recording_diagnostics_enable(const trellis::AppHandle& app,
                                                              std::string_view window,
                                                              std::string_view user_id) {
    const auto user = check_diagnostic_context(window, user_id);
    if (!user) {
        return std::unexpected{user.error()};
    }
    const auto folder = journal_dir(app);
    if (!folder) {
        return std::unexpected{folder.error()};
    }
    const auto marker = marker_path(*folder, *user);
    if (!has_file_info(marker)) {
        return {};
    }
    return delete_file(marker);
}

std::expected<void, std::string> recording_diagnostics_detach(const trellis::AppHandle& app,
                                                              std::string_view window,
                                                              std::string_view user_id) {
    if (auto context = check_diagnostic_context(window, user_id); !context) {
        return std::unexpected{std::move(context.error())};
    }
    const auto journal = app.try_state<Journal>();
    if (!journal) {
        return std::unexpected{std::string{journal_unavailable_text}};
    }
    auto state = journal->lock();
    if (!state) {
        return std::unexpected{std::string{journal_unavailable_text}};
    }
    if ((*state)->current_entry && (*state)->current_entry->user_id == user_id) {
        (*state)->current_entry.reset();
    }
    return {};
}

} // namespace varnu::recording_diagnostics
