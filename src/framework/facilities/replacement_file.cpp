#include "framework/facilities/replacement_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "framework/runtime/file_descriptor.hpp"

namespace trellis {
namespace {

std::string system_error(std::string_view what, const std::filesystem::path& path) {
    return std::string{what} + " " + path.string() + ": " + std::strerror(errno);
}

std::expected<void, std::string> sync_directory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected{system_error("cannot open directory", directory)};
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) {
        return std::unexpected{system_error("cannot flush directory", directory)};
    }
    return {};
}

constexpr std::string_view replacement_infix = ".new-";
constexpr std::size_t replacement_suffix_size = 6; // mkostemp's XXXXXX

bool is_replacement_of(const std::string& name, const std::string& target_name) {
    return name.size() == target_name.size() + replacement_infix.size() + replacement_suffix_size &&
           name.starts_with(target_name) &&
           name.compare(target_name.size(), replacement_infix.size(), replacement_infix) == 0;
}

// A writer holds its replacement locked until it is renamed or removed, so one that nobody holds was left by
// a writer that was killed. Another process saving the same file at this moment keeps its own.
void remove_abandoned_replacements(const std::filesystem::path& target) {
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path{"."};
    const auto target_name = target.filename().string();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator{folder, error}) {
        const auto& path = entry.path();
        if (!is_replacement_of(path.filename().string(), target_name)) {
            continue;
        }
        const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
        if (file && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.c_str());
        }
    }
}

// Whether the locked file `fd` is still the one that `path` names: a clean-up that locked it first has
// removed it.
bool is_in_place(int fd, const std::filesystem::path& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Losing the race takes another writer's clean-up in the instant between creation and lock, so a few
// attempts are plenty.
constexpr int max_creation_attempts = 8;

} // namespace

ReplacementFile::ReplacementFile(std::filesystem::path target, std::filesystem::path path, int fd)
    : m_target{std::move(target)}, m_path{std::move(path)}, m_fd{fd} {}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : m_target{std::move(other.m_target)}, m_path{std::move(other.m_path)}, m_fd{std::exchange(other.m_fd,
                                                                                               -1)} {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
    if (this != &other) {
        discard();
        m_target = std::move(other.m_target);
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

ReplacementFile::~ReplacementFile() {
    discard();
}

void ReplacementFile::discard() noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.c_str());
        m_fd = -1;
    }
}

void ReplacementFile::let_go() noexcept {
    if (m_fd >= 0) {
        ::close(std::exchange(m_fd, -1));
    }
}

std::expected<ReplacementFile, std::string>
ReplacementFile::create_beside(const std::filesystem::path& target) {
    remove_abandoned_replacements(target);
    // Beside the target, so that the final rename stays within one file system.
    const std::string pattern = target.string() + std::string{replacement_infix} + "XXXXXX";
    for (int attempt = 0; attempt < max_creation_attempts; ++attempt) {
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            return std::unexpected{system_error("cannot create a file beside", target)};
        }
        ReplacementFile file{target, std::filesystem::path{name.data()}, fd};
        if (::flock(fd, LOCK_EX) != 0) {
            return std::unexpected{system_error("cannot lock", file.path())};
        }
        // Until it was locked, another writer's clean-up could take it for abandoned and remove it; once it
        // is locked and still in place, nobody else removes it.
        if (is_in_place(fd, file.path())) {
            return file;
        }
        file.let_go(); // its name is no longer ours
    }
    return std::unexpected{"cannot create a file beside " + target.string() +
                           ": other writers removed each one before it could be locked"};
}

std::expected<void, std::string> ReplacementFile::write(std::string_view bytes) {
    if (!write_all(m_fd, bytes)) {
        return std::unexpected{system_error("cannot write", m_path)};
    }
    return {};
}

std::expected<void, std::string> ReplacementFile::commit(mode_t mode) {
    if (m_fd < 0) {
        return std::unexpected{"the replacement for " + m_target.string() + " is gone"};
    }
    if (::fchmod(m_fd, mode) != 0) {
        return std::unexpected{system_error("cannot set the mode of", m_path)};
    }
    if (::fsync(m_fd) != 0) {
        return std::unexpected{system_error("cannot flush", m_path)};
    }
    if (::rename(m_path.c_str(), m_target.c_str()) != 0) {
        return std::unexpected{system_error("cannot replace", m_target)};
    }
    ::close(std::exchange(m_fd, -1));
    return sync_directory(m_target.has_parent_path() ? m_target.parent_path() : std::filesystem::path{"."});
}

std::expected<void, std::string> replace_file_contents(const std::filesystem::path& target,
                                                       std::string_view contents, mode_t mode) {
    auto file = ReplacementFile::create_beside(target);
    if (!file) {
        return std::unexpected{file.error()};
    }
    if (auto written = file->write(contents); !written) {
        return written;
    }
    return file->commit(mode);
}

} // namespace trellis
