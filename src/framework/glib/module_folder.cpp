#include "framework/glib/module_folder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include <glib.h>

namespace trellis::glib {
namespace {

std::string with_reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Why someone other than this user or the system could change what `folder` holds, if they could.
std::optional<std::string> open_to_others(const struct stat& folder) {
    if (folder.st_uid != 0 && folder.st_uid != ::geteuid()) {
        return "owned by another user";
    }
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0) {
        return "writable by others";
    }
    return std::nullopt;
}

// The folders above `folder`, from the root down.
std::vector<std::filesystem::path> folders_above(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> above;
    for (auto path = folder; path != path.root_path();) {
        path = path.parent_path();
        above.push_back(path);
    }
    std::ranges::reverse(above);
    return above;
}

std::expected<void, std::string> write_file(int folder, const std::filesystem::path& path,
                                            std::span<const unsigned char> bytes) {
    const auto name = path.filename();
    const FileDescriptor file{
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0500)};
    if (!file) {
        return std::unexpected{with_reason("cannot create " + path.string())};
    }
    if (!write_all(file.get(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
        return std::unexpected{with_reason("cannot write " + path.string())};
    }
    return {};
}

bool lock(int folder, int how) {
    while (::flock(folder, how) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// A name mkdtemp gives for `prefix`: the prefix, a dash and six characters.
bool made_for(std::string_view name, std::string_view prefix) {
    return name.size() == prefix.size() + 7 && name.starts_with(prefix) && name[prefix.size()] == '-';
}

} // namespace

std::vector<std::filesystem::path> module_folder_places() {
    // Without a runtime folder, GLib names the cache folder for it.
    std::vector<std::filesystem::path> places;
    for (const char* place : {g_get_user_runtime_dir(), g_get_user_cache_dir(), g_get_tmp_dir()}) {
        if (std::ranges::find(places, std::filesystem::path{place}) == places.end()) {
            places.emplace_back(place);
        }
    }
    return places;
}

std::expected<std::filesystem::path, std::string> check_module_place(const std::filesystem::path& place) {
    if (!place.is_absolute()) {
        return std::unexpected{"not an absolute path"};
    }
    // Whoever owns a link on the way could point it elsewhere once the folder is made: what counts is where
    // it leads now, and that path is the one used.
    std::error_code error;
    auto resolved = std::filesystem::canonical(place, error);
    if (error) {
        return std::unexpected{error.message()};
    }
    struct stat status {};
    if (::stat(resolved.c_str(), &status) != 0) {
        return std::unexpected{std::string{std::strerror(errno)}};
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::unexpected{"not a folder"};
    }
    if (const auto reason = open_to_others(status)) {
        return std::unexpected{*reason};
    }
    struct statvfs file_system {};
    if (::statvfs(resolved.c_str(), &file_system) == 0 && (file_system.f_flag & ST_NOEXEC) != 0) {
        return std::unexpected{"on a file system that runs no code (noexec)"};
    }
    // Whoever may rename a folder above it may put another folder in its stead.
    for (const auto& above : folders_above(resolved)) {
        if (::lstat(above.c_str(), &status) != 0) {
            return std::unexpected{with_reason(above.string() + " above it")};
        }
        if (!S_ISDIR(status.st_mode)) {
            return std::unexpected{above.string() + " above it changed while it was checked"};
        }
        if (const auto reason = open_to_others(status)) {
            return std::unexpected{above.string() + " above it is " + *reason};
        }
    }
    return resolved;
}

std::expected<ModuleFolder, std::string> ModuleFolder::create(std::span<const std::filesystem::path> places,
                                                              std::string_view folder_prefix,
                                                              std::string_view file_name,
                                                              std::span<const unsigned char> module) {
    std::string refusals;
    const auto refuse = [&](const std::string& reason) {
        refusals += (refusals.empty() ? "" : "; ") + reason;
    };
    // Each place once, also where two names lead to one folder.
    std::vector<std::filesystem::path> tried;
    const auto first_try = [&](const std::filesystem::path& place) {
        if (std::ranges::find(tried, place) != tried.end()) {
            return false;
        }
        tried.push_back(place);
        return true;
    };
    for (const auto& place : places) {
        if (!first_try(place)) {
            continue;
        }
        const auto checked = check_module_place(place);
        if (!checked) {
            refuse(place.string() + ": " + checked.error());
            continue;
        }
        if (*checked != place && !first_try(*checked)) {
            continue;
        }
        // mkdtemp makes it new, with a name no one could foresee, and writable by this user alone.
        auto pattern = (*checked / (std::string{folder_prefix} + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            refuse(with_reason("cannot make a folder in " + checked->string()));
            continue;
        }
        FileDescriptor opened{::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        // Locked before the module is in it: a folder that holds something and is not locked is abandoned.
        if (!opened || !lock(opened.get(), LOCK_EX)) {
            refuse(with_reason("cannot lock " + pattern));
            ::rmdir(pattern.c_str());
            continue;
        }
        ModuleFolder folder{pattern, std::string{file_name}, std::move(opened)};
        // A place that is full leads on to the next; what was made in it goes with `folder`.
        if (auto written = write_file(folder.m_folder.get(), folder.m_path / file_name, module); !written) {
            refuse(written.error());
            continue;
        }
        return folder;
    }
    return std::unexpected{refusals.empty() ? std::string{"no place to put it"} : refusals};
}

ModuleFolder::ModuleFolder(ModuleFolder&& other) noexcept
    : m_path{std::exchange(other.m_path, {})},
      m_file_name{std::move(other.m_file_name)}, m_folder{std::move(other.m_folder)} {}

ModuleFolder& ModuleFolder::operator=(ModuleFolder&& other) noexcept {
    if (this != &other) {
        remove();
        m_path = std::exchange(other.m_path, {});
        m_file_name = std::move(other.m_file_name);
        m_folder = std::move(other.m_folder);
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
    // Only what this process made, in a folder that is this user's alone; unlocked once gone.
    ::unlinkat(m_folder.get(), m_file_name.c_str(), 0);
    ::rmdir(m_path.c_str());
    m_path.clear();
    m_folder = FileDescriptor{-1};
}

void remove_abandoned_module_folders(std::span<const std::filesystem::path> places,
                                     std::string_view folder_prefix, std::string_view file_name) {
    const std::string module_name{file_name};
    std::vector<std::filesystem::path> swept;
    for (const auto& place : places) {
        const auto checked = check_module_place(place);
        if (!checked || std::ranges::find(swept, *checked) != swept.end()) {
            continue;
        }
        swept.push_back(*checked);
        const FileDescriptor place_folder{::open(checked->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        if (!place_folder) {
            continue;
        }
        std::vector<std::string> names;
        std::error_code error;
        for (std::filesystem::directory_iterator entry{*checked, error}, end; !error && entry != end;
             entry.increment(error)) {
            if (auto name = entry->path().filename().string(); made_for(name, folder_prefix)) {
                names.push_back(std::move(name));
            }
        }
        // Each opened through the place's open folder, never through a path another could change.
        for (const auto& name : names) {
            const FileDescriptor folder{
                ::openat(place_folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
            struct stat status {};
            if (!folder || ::fstat(folder.get(), &status) != 0 || status.st_uid != ::geteuid()) {
                continue;
            }
            // Locked while its process lives. One without the module may have just been made, and not yet
            // locked. One that holds anything else is not such a folder, and stays.
            if (lock(folder.get(), LOCK_EX | LOCK_NB) &&
                ::unlinkat(folder.get(), module_name.c_str(), 0) == 0) {
                ::unlinkat(place_folder.get(), name.c_str(), AT_REMOVEDIR);
            }
        }
    }
}

} // namespace trellis::glib
