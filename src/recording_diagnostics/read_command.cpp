#include <optional>
#include <sys/stat.h>

#include "framework/runtime/ignore_failure.hpp"
#include "framework/runtime/regular_file.hpp"
#include "recording_diagnostics/command_steps.hpp"
#include "recording_diagnostics/commands.hpp"
#include "recording_diagnostics/journal_files.hpp"
#include "recording_diagnostics/kept_entries.hpp"
#include "recording_diagnostics/serialize.hpp"
#include "recording_diagnostics/utf8.hpp"

namespace varnu::recording_diagnostics {

namespace {

struct FileFacts {
    std::uint64_t modified_ms = 0; // 0 before 1970
    bool is_regular = false;
};

// What the listing tells of the entry itself: a link is aged by its own time, never by its target's.
std::optional<FileFacts> file_facts(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const auto& modified = info.st_mtim;
    FileFacts facts;
    if (modified.tv_sec >= 0) {
        facts.modified_ms = static_cast<std::uint64_t>(modified.tv_sec) * 1000 +
                            static_cast<std::uint64_t>(modified.tv_nsec) / 1000000;
    }
    facts.is_regular = S_ISREG(info.st_mode);
    return facts;
}

// The whole of a regular file, or nothing when it cannot be opened or read. A link, a pipe or a device
// named like a journal file is never read: it could block the UI thread or never end.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    const auto opened = trellis::open_regular_file(path);
    if (!opened || !*opened) {
        return std::nullopt;
    }
    keep_file_owner_only((*opened)->descriptor.get(), (*opened)->info);
    auto content = trellis::read_to_end(**opened, std::string{}.max_size());
    if (!content) {
        return std::nullopt;
    }
    return std::move(*content);
}

} // namespace

std::expected<std::vector<Entry>, std::string> read_journal_entries(const trellis::AppHandle& app,
                                                                    std::string_view window,
                                                                    std::string_view user_id,
                                                                    const Clock& now) {
    const auto located = check_context_and_journal_dir(app, window, user_id);
    if (!located) {
        return std::unexpected{located.error()};
    }
    if (has_file_info(marker_path(located->folder, located->user))) {
        return std::vector<Entry>{};
    }
    const auto folder = journal_dir(app);
    if (!folder) {
        return std::unexpected{folder.error()};
    }
    std::error_code error;
    std::filesystem::directory_iterator listing{*folder, error};
    if (error) {
        return std::unexpected{error_text(error)};
    }

    // Expired files go first; the others are read afterwards, in the listing's order.
    std::vector<std::filesystem::path> journal_files;
    for (; listing != std::filesystem::directory_iterator{}; listing.increment(error)) {
        const auto& path = listing->path();
        if (!path.filename().string().starts_with(journal_file_prefix)) {
            continue;
        }
        const auto file = file_facts(path);
        if (!file) {
            continue;
        }
        if (age_ms(now(), file->modified_ms) > retention_ms) {
            // Either way the file is not read; one that stays is tried again by a later read.
            trellis::ignore_failure(delete_file(path));
            continue;
        }
        if (file->is_regular) {
            journal_files.push_back(path);
        }
    }

    KeptEntries kept{user_id, now};
    for (const auto& path : journal_files) {
        auto text = read_whole_file(path);
        if (text && is_valid_utf8(*text)) {
            kept.add_file(std::move(*text));
        }
    }
    return kept.compact();
}

std::expected<trellis::JsonText, std::string>
recording_diagnostics_read(const trellis::AppHandle& app, std::string_view window, std::string_view user_id) {
    const auto entries = read_journal_entries(app, window, user_id);
    if (!entries) {
        return std::unexpected{entries.error()};
    }
    return trellis::JsonText{serialize_entries(*entries)};
}

} // namespace varnu::recording_diagnostics
