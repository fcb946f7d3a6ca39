#include "framework/facilities/regular_file.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/runtime/file_descriptor.hpp"

namespace trellis {
namespace {

std::string too_large(std::size_t max_bytes) {
    return "it is larger than " + std::to_string(max_bytes) + " bytes";
}

} // namespace

std::expected<std::optional<std::string>, std::string> read_regular_file(const std::filesystem::path& path,
                                                                         std::size_t max_bytes) {
    // Without blocking, so that a pipe does not wait for a writer before fstat can turn it away.
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (!file) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::optional<std::string>{};
        }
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
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
        return std::unexpected{too_large(max_bytes)};
    }
    std::string content;
    std::array<char, 65536> buffer{};
    // The file may grow while it is read: the limit holds for what is read, not only for what fstat said.
    while (true) {
        const auto count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::unexpected{"it cannot be read: " + std::string{std::strerror(errno)}};
        }
        if (count == 0) {
            return std::optional{std::move(content)};
        }
        content.append(buffer.data(), static_cast<std::size_t>(count));
        if (content.size() > max_bytes) {
            return std::unexpected{too_large(max_bytes)};
        }
    }
}

} // namespace trellis
