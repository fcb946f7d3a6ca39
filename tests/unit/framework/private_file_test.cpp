/*
 * Checks prepare_private_file, which is expected to create or reuse a folder and a file in it so
 * that only the current user can reach them: folders 0700, the file 0600, contents kept. The
 * helpers read modes with lstat so a link is never followed while checking, and Umask swaps the
 * process umask for one scope and restores it when destroyed. Refusals are compared as whole
 * strings, including the system's error text, and the refused cases also check that whatever they
 * pointed at was left unchanged.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/glib/private_file.hpp"
#include "support/temp_directory.hpp"

namespace {

namespace fs = std::filesystem;
using trellis::glib::prepare_private_file;
using trellis::testing::TempDirectory;

// lstat reports on a link itself, not its target; the mask keeps the permission, set-id and sticky
// bits and drops the file type.
mode_t mode_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

void set_mode(const fs::path& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string contents_of(const fs::path& path) {
    std::ifstream file{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{file}, {}};
}

// A user other than the one running the test.
uid_t another_user() {
    // Any uid other than the effective one will do; the choice only has to differ from it.
    return ::geteuid() == 65534 ? 65533 : 65534;
}

// Sets the process's umask for the test's length.
class Umask {
public:
    // umask returns the previous mask, which is kept so the destructor can put it back.
    explicit Umask(mode_t mask) : m_earlier{::umask(mask)} {}
    // Not copyable, so the earlier mask is restored exactly once.
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;
    ~Umask() { ::umask(m_earlier); }

private:
    mode_t m_earlier;
};

// Even where the umask would leave everything open to all.
TEST(PrivateFile, MakesWhatIsMissingTheUsersAlone) {
    const TempDirectory temp;
    // With a zero umask, any narrowing seen below must come from the call itself, not from the
    // mask.
    const Umask open_to_all{0};
    const auto folder = temp.path() / "data" / "program";
    const auto file = prepare_private_file(folder, "store");
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ(*file, folder / "store");
    // The parent created along the way is narrowed as well, not only the last folder.
    EXPECT_EQ(mode_of(temp.path() / "data"), 0700);
    EXPECT_EQ(mode_of(folder), 0700);
    EXPECT_EQ(mode_of(*file), 0600);
    EXPECT_EQ(contents_of(*file), "");
}

// An existing 0755 folder and 0664 file are narrowed in place, and the file is not truncated.
TEST(PrivateFile, NarrowsWhatWasOpenToOthersAndKeepsItsContents) {
    const TempDirectory temp;
    const auto folder = temp.path() / "program";
    fs::create_directory(folder);
    std::ofstream{folder / "store"} << "kept";
    set_mode(folder, 0755);
    set_mode(folder / "store", 0664);
    const auto file = prepare_private_file(folder, "store");
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ(mode_of(folder), 0700);
    EXPECT_EQ(mode_of(*file), 0600);
    EXPECT_EQ(contents_of(*file), "kept");
}

// A user may keep the folder elsewhere and link to it.
TEST(PrivateFile, NarrowsTheFolderALinkLeadsTo) {
    const TempDirectory temp;
    const auto target = temp.path() / "elsewhere";
    fs::create_directory(target);
    set_mode(target, 0755);
    const auto link = temp.path() / "program";
    fs::create_directory_symlink(target, link);
    // The mode change reaches the folder the link leads to, while the returned path keeps the link
    // as given.
    const auto file = prepare_private_file(link, "store");
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ(*file, link / "store");
    EXPECT_EQ(mode_of(target), 0700);
    EXPECT_EQ(mode_of(target / "store"), 0600);
}

// A link used as the file name, a fifo and a directory are refused, as is a folder path that is a
// regular file. ELOOP is what open reports for a final link when it is told not to follow one, so
// the link's target is never opened.
TEST(PrivateFile, RefusesWhatIsNoFile) {
    const TempDirectory temp;
    const auto folder = temp.path() / "program";
    fs::create_directory(folder);
    const auto elsewhere = temp.path() / "elsewhere";
    std::ofstream{elsewhere} << "not the store";
    set_mode(elsewhere, 0644);
    fs::create_symlink(elsewhere, folder / "link");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_directory(folder / "folder");
    std::ofstream{temp.path() / "a-file"} << "x";
    const struct {
        fs::path folder;
        std::string name;
        std::string refusal;
    } cases[] = {
        {folder, "link", "cannot open " + (folder / "link").string() + ": Too many levels of symbolic links"},
        {folder, "fifo", (folder / "fifo").string() + " is not a regular file"},
        {folder, "folder", "cannot open " + (folder / "folder").string() + ": Is a directory"},
        {temp.path() / "a-file", "store",
         "cannot make " + (temp.path() / "a-file").string() + ": Not a directory"},
    };
    // Each case is checked on its own so one unexpected success does not hide the rest; error() is
    // read only when there is one.
    for (const auto& refused : cases) {
        const auto file = prepare_private_file(refused.folder, refused.name);
        EXPECT_FALSE(file.has_value()) << refused.name;
        if (!file) {
            EXPECT_EQ(file.error(), refused.refusal);
        }
    }
    // The link's target keeps its mode and text, so the refusal did nothing through the link.
    EXPECT_EQ(mode_of(elsewhere), 0644);
    EXPECT_EQ(contents_of(elsewhere), "not the store");
}

// Needs root to give things away. A folder of another user is refused before anything is made in
// it, and another user's file is refused without its mode changing.
TEST(PrivateFile, RefusesAFolderOrFileOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "not run: only root can give a folder or file to another user";
    }
    const TempDirectory temp;
    const auto theirs = temp.path() / "theirs";
    fs::create_directory(theirs);
    set_mode(theirs, 0755);
    // A gid of -1 leaves the group as it was.
    ASSERT_EQ(::chown(theirs.c_str(), another_user(), static_cast<gid_t>(-1)), 0);
    const auto ours = temp.path() / "ours";
    fs::create_directory(ours);
    std::ofstream{ours / "store"} << "theirs";
    set_mode(ours / "store", 0644);
    ASSERT_EQ(::chown((ours / "store").c_str(), another_user(), static_cast<gid_t>(-1)), 0);

    EXPECT_EQ(prepare_private_file(theirs, "store").error(), theirs.string() + " belongs to another user");
    EXPECT_EQ(mode_of(theirs), 0755);
    EXPECT_FALSE(fs::exists(theirs / "store"));
    EXPECT_EQ(prepare_private_file(ours, "store").error(),
              (ours / "store").string() + " belongs to another user");
    EXPECT_EQ(mode_of(ours / "store"), 0644);
}

} // namespace
