/*
 * Checks check_private_folder against a table of folders, each built in a fresh temporary
 * directory. Each case's make function builds the path it is given and may use a second path
 * beside it, as a link target; a null refusal means the check must pass. The expected errors are
 * exact strings, so the check's messages are pinned here.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "framework/runtime/private_folder.hpp"
#include "support/temp_directory.hpp"

namespace {

namespace fs = std::filesystem;
using fs::perms;

struct FolderCase {
    const char* name;
    void (*make)(const fs::path& path, const fs::path& beside);
    const char* refusal; // nullptr: accepted
};

// Mode 0755: only the owner may write, others may read and enter; the unused second parameter lets
// it serve as a make function.
void owners_folder(const fs::path& path, const fs::path&) {
    fs::create_directory(path);
    fs::permissions(path, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                              perms::others_exec);
}

// Adds one write bit to the 0755 folder and keeps the rest.
void writable_by(const fs::path& path, perms others) {
    owners_folder(path, {});
    fs::permissions(path, others, fs::perm_options::add);
}

const FolderCase folder_cases[] = {
    {"the owner's, readable by all", owners_folder, nullptr},
    {"writable by its group",
     [](const fs::path& path, const fs::path&) { writable_by(path, perms::group_write); },
     "writable by others"},
    {"writable by anyone",
     [](const fs::path& path, const fs::path&) { writable_by(path, perms::others_write); },
     "writable by others"},
    {"a link to the owner's folder",
     [](const fs::path& path, const fs::path& beside) {
         // The target is itself an acceptable folder, so only the fact that the path is a link can
         // cause the refusal.
         owners_folder(beside, {});
         fs::create_directory_symlink(beside, path);
     },
     "not a folder"},
    {"a file", [](const fs::path& path, const fs::path&) { std::ofstream{path} << "module"; },
     "not a folder"},
    {"missing", [](const fs::path&, const fs::path&) {}, "No such file or directory"},
};

// Each case gets its own temporary directory, so nothing left by one can affect the next.
TEST(PrivateFolder, AcceptsOnlyAFolderThatNoOneElseCanWriteTo) {
    for (const auto& folder_case : folder_cases) {
        SCOPED_TRACE(folder_case.name);
        const trellis::testing::TempDirectory temp;
        const auto path = temp.path() / "modules";
        folder_case.make(path, temp.path() / "elsewhere");
        const auto checked = trellis::check_private_folder(path);
        if (folder_case.refusal == nullptr) {
            EXPECT_TRUE(checked.has_value()) << checked.error();
        } else {
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error(), folder_case.refusal);
        }
    }
}

// chown succeeds only with enough privilege; without it the test is skipped rather than failed.
TEST(PrivateFolder, RefusesAnotherUsersFolder) {
    const trellis::testing::TempDirectory temp;
    const auto path = temp.path() / "modules";
    owners_folder(path, {});
    const uid_t nobody = 65534;
    if (::chown(path.c_str(), nobody, static_cast<gid_t>(-1)) != 0) {
        GTEST_SKIP() << "only root can give a folder away";
    }
    const auto checked = trellis::check_private_folder(path);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), "owned by another user");
}

} // namespace
