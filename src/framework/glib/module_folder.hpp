#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/file_descriptor.hpp"

namespace trellis::glib {

// Where a module that another program is to load can be written for it, in order of preference and each once:
// the user's runtime folder, the user's cache folder, the system's temporary folder.
std::vector<std::filesystem::path> module_folder_places();

// Whether a new folder made in `place` stays this user's alone, and code can run from it: `place`, its links
// followed, is a folder on a file system that allows running code, and it and every folder above it are
// owned by this user or by root, and no one else may write to them unless they are sticky (no one else may
// then rename or remove what is ours in them). Answers the place with its links followed, the path to use,
// since a link may be changed by whoever owns it; otherwise the reason.
[[nodiscard]] std::expected<std::filesystem::path, std::string>
check_module_place(const std::filesystem::path& place);

// A new folder, this user's alone, holding one module file; removed with it when the object goes. Made in the
// first of `places` that check_module_place accepts and that can take the file: nobody else can choose what
// is loaded from it, before or after it is made. Its process holds a lock on it while the object lives, so
// that the folder of a process that ended without removing it (killed outright) can be told from one in use.
class ModuleFolder {
public:
    // An error text, with each place's reason, when none can take it.
    [[nodiscard]] static std::expected<ModuleFolder, std::string>
    create(std::span<const std::filesystem::path> places, std::string_view folder_prefix,
           std::string_view file_name, std::span<const unsigned char> module);

    ModuleFolder(ModuleFolder&& other) noexcept;
    ModuleFolder& operator=(ModuleFolder&& other) noexcept;
    ~ModuleFolder();

    const std::filesystem::path& path() const { return m_path; }

private:
    ModuleFolder(std::filesystem::path path, std::string file_name, FileDescriptor folder)
        : m_path{std::move(path)}, m_file_name{std::move(file_name)}, m_folder{std::move(folder)} {}
    void remove();

    std::filesystem::path m_path;
    std::string m_file_name;
    FileDescriptor m_folder; // open, and locked, while the folder is in use
};

// Removes the folders that ModuleFolder made in `places` with `folder_prefix` and `file_name` for processes
// of this user that have ended without removing them; never one in use, nor anything that is not such a
// folder of this user's, nor anything else in one.
void remove_abandoned_module_folders(std::span<const std::filesystem::path> places,
                                     std::string_view folder_prefix, std::string_view file_name);

} // namespace trellis::glib
