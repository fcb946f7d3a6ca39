#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "framework/runtime/file_descriptor.hpp"

namespace trellis {

struct OpenedFile {
    FileDescriptor descriptor;
    struct stat info;
};

// The regular file at `path`, open for reading, or nothing when there is none. A link, a pipe or a device is
// refused unopened or unread: any of them could block the caller for good or never end.
[[nodiscard]] std::expected<std::optional<OpenedFile>, std::string>
open_regular_file(const std::filesystem::path& path);

// What remains of `file`, refused once it passes `max_bytes` (the file may grow while it is read).
[[nodiscard]] std::expected<std::string, std::string> read_to_end(const OpenedFile& file,
                                                                  std::size_t max_bytes);

// The whole of the regular file at `path`, or nothing when there is none; refused unread when it is not a
// regular file or holds more than `max_bytes`.
[[nodiscard]] std::expected<std::optional<std::string>, std::string>
read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

} // namespace trellis
