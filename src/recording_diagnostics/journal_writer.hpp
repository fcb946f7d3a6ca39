#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "recording_diagnostics/entry.hpp"

namespace varnu::recording_diagnostics {

// Writes some of `bytes` to the open file `fd` as write(2) does: the count written, or -1 with errno set.
using WriteSome = std::function<ssize_t(int fd, std::string_view bytes)>;

// Appends `entry` as one line to its user's journal file beside `journal_path` (the process's base journal
// path). Writes nothing while the user's disabled marker exists; rotates a file over 512000 bytes to its
// "previous" copy first. A write that fails part-way is cut off again, and a file that does not end in a line
// feed (a process that died mid-write) gets one first, so a torn line never swallows the next one.
[[nodiscard]] std::expected<void, std::string> append_journal_line(const std::filesystem::path& journal_path,
                                                                   const Entry& entry);
[[nodiscard]] std::expected<void, std::string> append_journal_line(const std::filesystem::path& journal_path,
                                                                   const Entry& entry,
                                                                   const WriteSome& write_some);

} // namespace varnu::recording_diagnostics
