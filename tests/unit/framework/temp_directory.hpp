/*
 * Gives each test its own directory under the system temp path, made with a unique name by mkdtemp
 * and deleted recursively when the object dies, with removal errors ignored.
 */
#pragma once

#include <filesystem>
#include <stdlib.h>
#include <string>
#include <system_error>
#include <vector>

namespace trellis::testing {

// A fresh directory, removed with everything in it when the test ends.
class TempDirectory {
public:
    TempDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "trellis-test-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // mkdtemp rewrites the XXXXXX in place, so it needs a writable NUL-terminated buffer
        // rather than the string's own data; on failure m_path stays empty.
        if (::mkdtemp(name.data()) != nullptr) {
            m_path = name.data();
        }
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace trellis::testing
