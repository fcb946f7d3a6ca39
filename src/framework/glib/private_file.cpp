#include "framework/glib/private_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "framework/runtime/file_descriptor.hpp"

namespace trellis::glib {
namespace {

constexpr mode_t open_to_others = S_IRWXG | S_IRWXO;

std::string with_reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Narrows what `opened` (named `path`) lets others do to nothing, once it is known to be this user's.
std::expected<void, std::string> close_to_others(int opened, const std::filesystem::path& path,
                                                 mode_t private_mode) {
    struct stat status {};
    if (::fstat(opened, &status) != 0) {
        return std::unexpected{with_reason("cannot read " + path.string())};
    }
    if (status.st_uid != ::geteuid()) {
        return std::unexpected{path.string() + " belongs to another user"};
    }
    if ((status.st_mode & open_to_others) != 0 && ::fchmod(opened, private_mode) != 0) {
        return std::unexpected{with_reason("cannot close " + path.string() + " to others")};
    }
    return {};
}

} // namespace

std::expected<std::filesystem::path, std::string> prepare_private_file(const std::filesystem::path& folder,
                                                                       std::string_view file_name) {
    if (::g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        return std::unexpected{with_reason("cannot make " + folder.string())};
    }
    const FileDescriptor opened_folder{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!opened_folder) {
        return std::unexpected{with_reason("cannot open " + folder.string())};
    }
    if (auto closed = close_to_others(opened_folder.get(), folder, 0700); !closed) {
        return std::unexpected{closed.error()};
    }
    // Made before the engine opens it, which would make it open to all that the umask allows; SQLite gives
    // its side files the mode of this one.
    const auto path = folder / file_name;
    const FileDescriptor file{::openat(opened_folder.get(), path.filename().c_str(),
                                       O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600)};
    if (!file) {
        return std::unexpected{with_reason("cannot open " + path.string())};
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::unexpected{path.string() + " is not a regular file"};
    }
    if (auto closed = close_to_others(file.get(), path, 0600); !closed) {
        return std::unexpected{closed.error()};
    }
    return path;
}

} // namespace trellis::glib
