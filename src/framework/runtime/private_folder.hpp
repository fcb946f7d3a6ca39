#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace trellis {

// Whether only this user or the system can put files in the folder at `path`: a folder itself (not a link to
// one), owned by this user or by root, and writable by no one else. What code runs from it can then be
// chosen by no one else. Otherwise the reason.
[[nodiscard]] std::expected<void, std::string> check_private_folder(const std::filesystem::path& path);

} // namespace trellis
