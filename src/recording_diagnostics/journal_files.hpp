#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>

#include "framework/runtime/app_handle.hpp"
#include "recording_diagnostics/uuid_text.hpp"

namespace varnu::recording_diagnostics {

inline constexpr std::uintmax_t rotation_limit_bytes = 512000;
inline constexpr std::string_view journal_file_prefix = "journal-";

// The journal folder in the application's local data folder, created with its parents when missing. The
// folder itself is for its owner alone (0700), and is made so when found open to others.
[[nodiscard]] std::expected<std::filesystem::path, std::string> journal_dir(const trellis::AppHandle& app);

// Whether a file or folder of this process's user lets any other account in.
bool is_looser_than_owner_only(const struct stat& info);

// Makes the open journal file or marker described by `info` readable and writable by its owner alone (0600)
// when it is ours and open to others; a failure leaves it as it was.
void keep_file_owner_only(int fd, const struct stat& info);

// "journal-{pid}-{millis}.jsonl": this process's base name, which no file carries itself.
std::string base_journal_name(std::uint32_t process_id, std::uint64_t millis);

// "journal-{userId}-{base name}" beside the base journal path.
std::filesystem::path user_journal_path(const std::filesystem::path& journal_path, const UuidText& user_id);

// The journal file's name with its extension replaced by "previous".
std::filesystem::path rotated_copy_path(const std::filesystem::path& journal_file);

// "disabled-{userId}" in the journal folder.
std::filesystem::path marker_path(const std::filesystem::path& folder, const UuidText& user_id);

// "journal-{userId}-": the beginning of every journal file of the user, of every process.
std::string user_files_prefix(const UuidText& user_id);

// Whether the file system gives information on `path` (a link is followed); any failure counts as no.
bool has_file_info(const std::filesystem::path& path);

// Deletes a file (never a folder).
[[nodiscard]] std::expected<void, std::string> delete_file(const std::filesystem::path& path);

// The file system's description of an error.
std::string error_text(std::error_code error);
std::string errno_text(int error_number);

} // namespace varnu::recording_diagnostics
