/*
 * Appends one serialized Entry as a line to the user's journal file. The user id must parse, and a
 * disabled marker turns the call into a silent success. A file over the limit is renamed to its
 * ".previous" copy, and the file is opened for appending with mode 0600. The line is written in
 * full, cut back if the write fails, and flushed with fdatasync. The WriteSome overload lets a
 * caller replace the raw write.
 */
#include "recording_diagnostics/journal_writer.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/runtime/file_descriptor.hpp"
#include "recording_diagnostics/journal_files.hpp"
#include "recording_diagnostics/serialize.hpp"
#include "recording_diagnostics/uuid_text.hpp"

namespace varnu::recording_diagnostics {

namespace {

std::expected<void, std::string> rotate_if_over_limit(const std::filesystem::path& journal_file) {
    struct stat info {};
    // A file that cannot be stat'ed, for example one not yet created, is not rotated. With a limit
    // of 512000, a file of 512000 bytes stays and one of 512001 bytes is rotated.
    if (::stat(journal_file.c_str(), &info) != 0 ||
        static_cast<std::uintmax_t>(info.st_size) <= rotation_limit_bytes) {
        return {};
    }
    const auto rotated = rotated_copy_path(journal_file);
    // Only one earlier copy is kept: an older ".previous" file is deleted before the rename.
    if (has_file_info(rotated)) {
        if (auto deleted = delete_file(rotated); !deleted) {
            return deleted;
        }
    }
    if (std::rename(journal_file.c_str(), rotated.c_str()) != 0) {
        return std::unexpected{errno_text(errno)};
    }
    return {};
}

// Whether the open file is empty or ends in a line feed.
bool ends_a_line(int fd, off_t size) {
    if (size == 0) {
        return true;
    }
    char last = '\n';
    // A failed read counts as a line end, so no separator is added. For example, a 3-byte file
    // "abc" reads 'c' and gets one.
    return ::pread(fd, &last, 1, size - 1) != 1 || last == '\n';
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes, const WriteSome& write_some) {
    while (!bytes.empty()) {
        const auto written = write_some(fd, bytes);
        // A write interrupted by a signal is retried with the same bytes.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return std::unexpected{errno_text(errno)};
        }
        // A write that takes no bytes would repeat forever, so it ends the attempt with an error.
        if (written == 0) {
            return std::unexpected{std::string{"failed to write whole buffer"}};
        }
        // A partial write leaves the rest of the bytes for the next round.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

ssize_t posix_write(int fd, std::string_view bytes) {
    return ::write(fd, bytes.data(), bytes.size());
}

} // namespace

std::expected<void, std::string> append_journal_line(const std::filesystem::path& journal_path,
                                                     const Entry& entry) {
    return append_journal_line(journal_path, entry, posix_write);
}

std::expected<void, std::string> append_journal_line(const std::filesystem::path& journal_path,
                                                     const Entry& entry, const WriteSome& write_some) {
    // The user id names the file, so an entry whose id does not parse is refused before anything
    // is opened.
    const auto user_id = UuidText::parse(entry.user_id);
    if (!user_id) {
        return std::unexpected{std::string{"Invalid diagnostic context"}};
    }
    // A disabled user's line is dropped and reported as success.
    if (has_file_info(marker_path(journal_path.parent_path(), *user_id))) {
        return {};
    }
    const auto journal_file = user_journal_path(journal_path, *user_id);
    if (auto rotated = rotate_if_over_limit(journal_file); !rotated) {
        return rotated;
    }

    const trellis::FileDescriptor file{
        ::open(journal_file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600)};
    if (!file) {
        return std::unexpected{errno_text(errno)};
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return std::unexpected{errno_text(errno)};
    }
    keep_file_owner_only(file.get(), info);

    std::string line;
    // For example, a file ending in "abc" with no line feed gets "\n" before the entry, so the
    // entry starts its own line.
    if (!ends_a_line(file.get(), info.st_size)) {
        line.push_back('\n');
    }
    serialize_entry(entry, line);
    line.push_back('\n');

    if (auto written = write_all(file.get(), line, write_some); !written) {
        // A fragment left behind would join the next line into one that does not read; should the cut fail
        // too, the next write still starts on a fresh line.
        [[maybe_unused]] const auto cut = ::ftruncate(file.get(), info.st_size);
        return written;
    }
    // The line is reported written only after its data has reached the disk.
    if (::fdatasync(file.get()) != 0) {
        return std::unexpected{errno_text(errno)};
    }
    return {};
}

} // namespace varnu::recording_diagnostics
