/*
 * TempFolder creates a uniquely named folder under the system's temp folder when constructed and
 * deletes it with all its contents when destroyed. It cannot be copied, so exactly one object
 * removes each folder.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace varnu::recording_diagnostics::testing {

// A fresh folder under the system's temp folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnu-journal-XXXXXX").string();
        // mkdtemp fills in the XXXXXX inside the string's own buffer; if it fails the test cannot
        // go on, so it aborts.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_path = pattern;
    }
    ~TempFolder() {
        // Owner permissions are restored first so a folder whose rights were taken away can still
        // be removed, and errors are swallowed so the destructor never throws.
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace varnu::recording_diagnostics::testing
