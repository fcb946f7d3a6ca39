/*
 * Opens a path only when it is a regular file and reads it whole into a string under a byte limit.
 * `open_regular_file` separates three outcomes: no file (an empty optional), a refused or failing
 * path (an error text), and an open descriptor with its fstat data. `read_regular_file` checks the
 * recorded size against the limit before reading, and `read_to_end` checks again as bytes arrive.
 */
#include "framework/runtime/regular_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace trellis {
namespace {

std::string too_large(std::size_t max_bytes) {
    return "it is larger than " + std::to_string(max_bytes) + " bytes";
}

} // namespace

std::expected<std::optional<OpenedFile>, std::string> open_regular_file(const std::filesystem::path& path) {
    // Without blocking, so that a pipe does not wait for a writer before fstat can turn it away.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (!file) {
        // A missing file, or a path through something that is not a folder, means nothing is there
        // rather than an error.
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::optional<OpenedFile>{};
        }
        // O_NOFOLLOW makes open fail with ELOOP when the last component is a link.
        if (errno == ELOOP) {
            return std::unexpected{std::string{"it is a symbolic link"}};
        }
        return std::unexpected{"it cannot be opened: " + std::string{std::strerror(errno)}};
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return std::unexpected{"it cannot be read: " + std::string{std::strerror(errno)}};
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected{std::string{"it is not a regular file"}};
    }
    return std::optional{OpenedFile{std::move(file), info}};
}

std::expected<std::string, std::string> read_to_end(const OpenedFile& file, std::size_t max_bytes) {
    std::string content;
    // The reservation is capped at max_bytes; a size of 0 reserves nothing and the loop still
    // reads what is there.
    if (file.info.st_size > 0) {
        content.reserve(std::min(static_cast<std::size_t>(file.info.st_size), max_bytes));
    }
    std::array<char, 65536> buffer{};
    while (true) {
        const auto count = ::read(file.descriptor.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::unexpected{"it cannot be read: " + std::string{std::strerror(errno)}};
        }
        if (count == 0) {
            return content;
        }
        content.append(buffer.data(), static_cast<std::size_t>(count));
        // Checked after each append, so a file of exactly max_bytes is accepted.
        if (content.size() > max_bytes) {
            return std::unexpected{too_large(max_bytes)};
        }
    }
}

std::expected<std::optional<std::string>, std::string> read_regular_file(const std::filesystem::path& path,
                                                                         std::size_t max_bytes) {
    auto opened = open_regular_file(path);
    if (!opened) {
        return std::unexpected{std::move(opened.error())};
    }
    if (!*opened) {
        return std::optional<std::string>{};
    }
    // A 2000000-byte file with max_bytes 1048576 fails here without a single read.
    if (static_cast<std::uintmax_t>((*opened)->info.st_size) > max_bytes) {
        return std::unexpected{too_large(max_bytes)};
    }
    auto content = read_to_end(**opened, max_bytes);
    if (!content) {
        return std::unexpected{std::move(content.error())};
    }
    return std::optional{std::move(*content)};
}

} // namespace trellis
