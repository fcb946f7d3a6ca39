#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace trellis {

// The whole of the regular file at `path`, or nothing when there is none. A link, a pipe, a device or a
// file of more than `max_bytes` is refused unread: any of them could block the caller for good or exhaust
// its memory.
std::expected<std::optional<std::string>, std::string> read_regular_file(const std::filesystem::path& path,
                                                                         std::size_t max_bytes);

} // namespace trellis
