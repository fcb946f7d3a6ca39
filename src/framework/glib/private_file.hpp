#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace trellis::glib {

// Makes the file `file_name` in `folder` ready for another program to open by its path and keep a secret in:
// the folder, made where it is missing (with those above it, as the user's alone), and the file, made empty
// where it is missing, are this user's and closed to everyone else (modes 0700 and 0600, narrowed where they
// were wider). A folder reached through a link counts as the one it leads to. Answers the file's path, or
// why it cannot be had: a folder or file of another user's, a file that is a link or not a regular file.
[[nodiscard]] std::expected<std::filesystem::path, std::string>
prepare_private_file(const std::filesystem::path& folder, std::string_view file_name);

} // namespace trellis::glib
