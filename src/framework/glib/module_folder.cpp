#include "framework/glib/module_folder.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include <glib.h>

#include "framework/runtime/file_descriptor.hpp"

namespace trellis::glib {
namespace {

std::string with_reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::span<const unsigned char> bytes) {
    const FileDescriptor file{
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0500)};
    if (!file) {
        return std::unexpected{with_reason("cannot create " + path.string())};
    }
    if (!write_all(file.get(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
        return std::unexpected{with_reason("cannot write " + path.string())};
    }
    return {};
}

} // namespace

std::vector<std::filesystem::path> module_folder_places() {
    return {g_get_user_runtime_dir(), g_get_user_cache_dir(), g_get_tmp_dir()};
}

std::expected<void, std::string> check_module_place(const std::filesystem::path& place) {
    if (!place.is_absolute()) {
        return std::unexpected{"not an absolute path"};
    }
    struct stat status {};
    if (::stat(place.c_str(), &status) != 0) {
        return std::unexpected{std::string{std::strerror(errno)}};
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::unexpected{"not a folder"};
    }
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
        return std::unexpected{"owned by another user"};
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0) {
        return std::unexpected{"writable by others"};
    }
    struct statvfs file_system {};
    if (::statvfs(place.c_str(), &file_system) == 0 && (file_system.f_flag & ST_NOEXEC) != 0) {
        return std::unexpected{"on a file system that runs no code (noexec)"};
    }
    return {};
}

std::expected<ModuleFolder, std::string> ModuleFolder::create(std::span<const std::filesystem::path> places,
                                                              std::string_view folder_prefix,
                                                              std::string_view file_name,
                                                              std::span<const unsigned char> module) {
    std::string refusals;
    for (const auto& place : places) {
        if (auto checked = check_module_place(place); !checked) {
            refusals += (refusals.empty() ? "" : "; ") + place.string() + ": " + checked.error();
            continue;
        }
        // mkdtemp makes it new, with a name no one could foresee, and writable by this user alone.
        auto pattern = (place / (std::string{folder_prefix} + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            refusals += (refusals.empty() ? "" : "; ") + with_reason("cannot make a folder " + pattern);
            continue;
        }
        ModuleFolder folder{pattern, std::string{file_name}};
        if (auto written = write_file(folder.m_path / file_name, module); !written) {
            return std::unexpected{written.error()};
        }
        return folder;
    }
    return std::unexpected{refusals.empty() ? std::string{"no place to put it"} : refusals};
}

ModuleFolder::ModuleFolder(ModuleFolder&& other) noexcept
    : m_path{std::exchange(other.m_path, {})}, m_file_name{std::move(other.m_file_name)} {}

ModuleFolder& ModuleFolder::operator=(ModuleFolder&& other) noexcept {
    if (this != &other) {
        remove();
        m_path = std::exchange(other.m_path, {});
        m_file_name = std::move(other.m_file_name);
    }
    return *this;
}

ModuleFolder::~ModuleFolder() {
    remove();
}

void ModuleFolder::remove() {
    if (m_path.empty()) {
        return;
    }
    // Only what was made here, in a folder that is this user's alone.
    std::error_code ignored;
    std::filesystem::remove(m_path / m_file_name, ignored);
    std::filesystem::remove(m_path, ignored);
    m_path.clear();
}

} // namespace trellis::glib
