#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace trellis {

// The new content of a file, written beside it and put in its place in one rename, so that readers see the
// old file or the whole new one, never a part, even after a crash. Removed unless committed.
class ReplacementFile {
public:
    // Also removes the replacements of `target` that writers killed before they committed left behind; one
    // that another writer is still writing stays, since it is held locked until committed or removed (a
    // writer whose new file was taken in the instant before it locked it makes another).
    [[nodiscard]] static std::expected<ReplacementFile, std::string>
    create_beside(const std::filesystem::path& target);

    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&& other) noexcept;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    [[nodiscard]] std::expected<void, std::string> write(std::string_view bytes);

    // Where the content is written until it is committed.
    const std::filesystem::path& path() const { return m_path; }

    // Flushes the content to disk, gives it `mode` and renames it over the target.
    [[nodiscard]] std::expected<void, std::string> commit(mode_t mode);

private:
    ReplacementFile(std::filesystem::path target, std::filesystem::path path, int fd);
    void discard() noexcept;
    // Closes the file without removing it.
    void let_go() noexcept;

    std::filesystem::path m_target;
    std::filesystem::path m_path;
    int m_fd = -1;
};

// Replaces (or creates) `target` with `contents` through a ReplacementFile.
[[nodiscard]] std::expected<void, std::string>
replace_file_contents(const std::filesystem::path& target, std::string_view contents, mode_t mode = 0644);

} // namespace trellis
