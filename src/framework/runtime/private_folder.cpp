/*
 * Checks with lstat that a path is itself a folder, owned by root or this user and writable by
 * neither group nor others, returning the first failing reason as text.
 */
#include "framework/runtime/private_folder.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace trellis {

std::expected<void, std::string> check_private_folder(const std::filesystem::path& path) {
    struct stat status {};
    // lstat judges a link itself, so a link fails as not a folder.
    if (::lstat(path.c_str(), &status) != 0) {
        return std::unexpected{std::string{std::strerror(errno)}};
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::unexpected{"not a folder"};
    }
    if (status.st_uid != 0 && status.st_uid != ::getuid()) {
        return std::unexpected{"owned by another user"};
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::unexpected{"writable by others"};
    }
    return {};
}

} // namespace trellis
