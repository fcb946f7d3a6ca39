#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trellis::glib {

// Where a module that another program is to load can be written for it, in order of preference: the
// user's runtime folder, the user's cache folder, the system's temporary folder.
std::vector<std::filesystem::path> module_folder_places();

// Whether a new folder made in `place` stays this user's alone, and code can run from it: `place` is a
// folder owned by this user or by root, that no one else may write to unless it is sticky (no one else may
// then rename or remove what is ours in it), on a file system that allows running code. Otherwise the reason.
[[nodiscard]] std::expected<void, std::string> check_module_place(const std::filesystem::path& place);

// A new folder, this user's alone, holding one module file; removed with it when the object goes. Made in the
// first of `places` that check_module_place accepts: nobody else can choose what is loaded from it, before or
// after it is made.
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
    ModuleFolder(std::filesystem::path path, std::string file_name)
        : m_path{std::move(path)}, m_file_name{std::move(file_name)} {}
    void remove();

    std::filesystem::path m_path;
    std::string m_file_name;
};

} // namespace trellis::glib
