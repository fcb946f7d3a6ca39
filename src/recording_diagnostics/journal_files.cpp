/*
 * Finds and locks down the journal folder and composes the names of the files in it. journal_dir
 * creates the parent folders through std::filesystem and the last folder through mkdir with mode
 * 0700. It then uses stat to confirm the path is a folder and narrows its permissions when they
 * are looser. The name builders compose the base name, the per-user file, the rotated copy and the
 * disabled marker, and error codes become text through the system category.
 */
#include "recording_diagnostics/journal_files.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace varnu::recording_diagnostics {

std::expected<std::filesystem::path, std::string> journal_dir(const trellis::AppHandle& app) {
    const auto data_dir = app.app_local_data_dir();
    if (!data_dir) {
        return std::unexpected{std::string{"unknown path"}};
    }
    auto folder = *data_dir / "recording-diagnostics";
    std::error_code error;
    // Only the parent folders are created here, with the default mode; the journal folder itself
    // is created below so that it gets 0700.
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) {
        return std::unexpected{error_text(error)};
    }
    // The journal names users and recordings: no other account may look into it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected{errno_text(errno)};
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return std::unexpected{errno_text(errno)};
    }
    if (!S_ISDIR(info.st_mode)) {
        return std::unexpected{errno_text(ENOTDIR)};
    }
    // A failed chmod is ignored, and the folder is returned all the same.
    if (is_looser_than_owner_only(info)) {
        (void)::chmod(folder.c_str(), 0700);
    }
    return folder;
}

bool is_looser_than_owner_only(const struct stat& info) {
    // For example, a folder of ours with mode 0755 has group and other bits 055, so it counts as
    // loose. A path owned by another account never counts.
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

void keep_file_owner_only(int fd, const struct stat& info) {
    if (is_looser_than_owner_only(info)) {
        (void)::fchmod(fd, S_IRUSR | S_IWUSR);
    }
}

// For example, process 42 at 1000 ms gives "journal-42-1000.jsonl".
std::string base_journal_name(std::uint32_t process_id, std::uint64_t millis) {
    return "journal-" + std::to_string(process_id) + "-" + std::to_string(millis) + ".jsonl";
}

std::filesystem::path user_journal_path(const std::filesystem::path& journal_path, const UuidText& user_id) {
    // For example, with that base name a user's file is "journal-{userId}-journal-42-1000.jsonl"
    // in the same folder.
    return journal_path.parent_path() /
           ("journal-" + user_id.text() + "-" + journal_path.filename().string());
}

std::filesystem::path rotated_copy_path(const std::filesystem::path& journal_file) {
    auto rotated = journal_file;
    // For example, "x.jsonl" becomes "x.previous".
    rotated.replace_extension("previous");
    return rotated;
}

std::filesystem::path marker_path(const std::filesystem::path& folder, const UuidText& user_id) {
    return folder / ("disabled-" + user_id.text());
}

std::string user_files_prefix(const UuidText& user_id) {
    return "journal-" + user_id.text() + "-";
}

bool has_file_info(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::expected<void, std::string> delete_file(const std::filesystem::path& path) {
    // unlink does not remove a folder; a failure comes back as the errno text.
    if (::unlink(path.c_str()) != 0) {
        return std::unexpected{errno_text(errno)};
    }
    return {};
}

std::string error_text(std::error_code error) {
    return error.message();
}

std::string errno_text(int error_number) {
    return error_text(std::error_code{error_number, std::system_category()});
}

} // namespace varnu::recording_diagnostics
