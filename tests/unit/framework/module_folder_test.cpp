#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/glib/module_folder.hpp"
#include "support/temp_directory.hpp"

namespace {

namespace fs = std::filesystem;
using trellis::glib::check_module_place;
using trellis::glib::ModuleFolder;

constexpr std::array<unsigned char, 5> module_bytes{0x7f, 'E', 'L', 'F', 0x00};

void set_mode(const fs::path& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

struct PlaceCase {
    const char* name;
    mode_t mode;
    std::optional<uid_t> owner; // given away (only root can), else this user's
    const char* refusal;        // nullptr: accepted
};

// The mode of the place a folder is made in, and who owns it: whether another user could rename the folder
// and put another in its stead.
const PlaceCase place_cases[] = {
    {"this user's alone", 0700, std::nullopt, nullptr},
    {"readable by all", 0755, std::nullopt, nullptr},
    {"sticky and writable by all, as /tmp", 01777, std::nullopt, nullptr},
    {"writable by all", 0777, std::nullopt, "writable by others"},
    {"writable by its group", 0770, std::nullopt, "writable by others"},
    {"another user's", 0700, uid_t{65534}, "owned by another user"},
};

TEST(ModuleFolder, IsMadeOnlyWhereNoOneElseCanSwapIt) {
    for (const auto& place_case : place_cases) {
        SCOPED_TRACE(place_case.name);
        const trellis::testing::TempDirectory temp;
        set_mode(temp.path(), place_case.mode);
        if (place_case.owner &&
            ::chown(temp.path().c_str(), *place_case.owner, static_cast<gid_t>(-1)) != 0) {
            continue; // only root can give a folder away
        }
        const auto checked = check_module_place(temp.path());
        if (place_case.refusal == nullptr) {
            EXPECT_TRUE(checked.has_value()) << checked.error();
        } else {
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error(), place_case.refusal);
        }
    }
}

TEST(ModuleFolder, RefusesWhatIsNoPlace) {
    const trellis::testing::TempDirectory temp;
    std::ofstream{temp.path() / "file"} << "x";
    EXPECT_EQ(check_module_place("relative/place").error(), "not an absolute path");
    EXPECT_EQ(check_module_place(temp.path() / "file").error(), "not a folder");
    EXPECT_EQ(check_module_place(temp.path() / "missing").error(), "No such file or directory");
}

TEST(ModuleFolder, RefusesAFileSystemThatRunsNoCode) {
    const trellis::testing::TempDirectory temp;
    const pid_t child = ::fork();
    if (child == 0) {
        // A mount seen by this child alone.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", temp.path().c_str(), "tmpfs", MS_NOEXEC, "mode=0700") != 0) {
            ::_exit(2);
        }
        const auto checked = check_module_place(temp.path());
        ::_exit(!checked && checked.error() == "on a file system that runs no code (noexec)" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "only root can mount a file system";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ModuleFolder, HoldsTheModuleInAFolderOfItsOwnUntilItGoes) {
    const trellis::testing::TempDirectory refused;
    set_mode(refused.path(), 0777);
    const trellis::testing::TempDirectory accepted;
    const std::array places{refused.path(), accepted.path()};
    fs::path made;
    {
        auto folder = ModuleFolder::create(places, "modules", "module.so", module_bytes);
        ASSERT_TRUE(folder.has_value()) << folder.error();
        made = folder->path();
        EXPECT_EQ(made.parent_path(), accepted.path());
        EXPECT_TRUE(made.filename().native().starts_with("modules-"));
        struct stat status {};
        ASSERT_EQ(::lstat(made.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700U);
        std::ifstream file{made / "module.so", std::ios::binary};
        const std::string contents{std::istreambuf_iterator<char>{file}, {}};
        EXPECT_EQ(contents, std::string(module_bytes.begin(), module_bytes.end()));
        auto moved = std::move(*folder);
        EXPECT_TRUE(fs::exists(made / "module.so"));
    }
    EXPECT_FALSE(fs::exists(made));
}

TEST(ModuleFolder, SaysWhyNoPlaceWouldDo) {
    const trellis::testing::TempDirectory refused;
    set_mode(refused.path(), 0777);
    const std::array places{refused.path(), fs::path{"relative"}};
    const auto folder = ModuleFolder::create(places, "modules", "module.so", module_bytes);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(),
              refused.path().string() + ": writable by others; relative: not an absolute path");
}

} // namespace
