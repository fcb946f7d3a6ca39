#include <array>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "framework/glib/module_folder.hpp"
#include "framework/runtime/file_descriptor.hpp"
#include "support/temp_directory.hpp"

namespace {

namespace fs = std::filesystem;
using trellis::FileDescriptor;
using trellis::glib::check_module_place;
using trellis::glib::ModuleFolder;
using trellis::glib::remove_abandoned_module_folders;
using trellis::testing::TempDirectory;

constexpr std::array<unsigned char, 5> module_bytes{0x7f, 'E', 'L', 'F', 0x00};
constexpr std::string_view prefix = "modules";

void set_mode(const fs::path& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

std::string contents_of(const fs::path& path) {
    std::ifstream file{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{file}, {}};
}

bool is_root() {
    return ::geteuid() == 0;
}

// A user other than the one running the test (root's folders are trusted).
uid_t another_user() {
    return ::geteuid() == 65534 ? 65533 : 65534;
}

// What `check` answers (empty: as expected), run in a child process whose mounts are its own, so that it may
// mount file systems: as root, or in a user namespace of this user's, where the system allows one. With
// `private_root`, its root folder is an empty file system of its own (the test's `scratch` folder beneath),
// whose folders are all this user's; otherwise, in a user namespace, the system's folders belong to no user
// of it. std::nullopt when the system allows neither.
std::optional<std::string> with_mounts_of_its_own(const fs::path& scratch, bool private_root,
                                                  const std::function<std::string()>& check) {
    int answer[2];
    if (::pipe(answer) != 0) {
        return "no pipe";
    }
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        const auto say = [&](const std::string& text) {
            trellis::write_all(answer[1], text);
            ::_exit(0);
        };
        const auto write_map = [](const char* file, const std::string& line) {
            const FileDescriptor map{::open(file, O_WRONLY | O_CLOEXEC)};
            return map && trellis::write_all(map.get(), line);
        };
        if (::unshare(CLONE_NEWNS) != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !write_map("/proc/self/setgroups", "deny") ||
                !write_map("/proc/self/uid_map", "0 " + std::to_string(user) + " 1") ||
                !write_map("/proc/self/gid_map", "0 " + std::to_string(group) + " 1")) {
                ::_exit(2);
            }
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(2);
        }
        if (private_root && (::mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=0755") != 0 ||
                             ::chroot(scratch.c_str()) != 0 || ::chdir("/") != 0)) {
            say("cannot make a root folder of its own");
        }
        say(check());
    }
    ::close(answer[1]);
    const FileDescriptor answered{answer[0]};
    std::string text;
    std::array<char, 512> buffer{};
    for (ssize_t got; (got = ::read(answered.get(), buffer.data(), buffer.size())) > 0;) {
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
        return std::nullopt;
    }
    return text;
}

// The text of an unexpected answer of check_module_place, or empty.
std::string unless_refused_for(const fs::path& place, const std::string& refusal) {
    const auto checked = check_module_place(place);
    if (checked) {
        return place.string() + " was accepted";
    }
    return checked.error() == refusal ? "" : place.string() + ": " + checked.error();
}

// Expects `answer` (of with_mounts_of_its_own) to tell no fault, or says plainly that the test was not run.
void expect_no_fault(const std::optional<std::string>& answer, std::string_view could_not) {
    if (!answer) {
        GTEST_SKIP()
            << "not run: only root, or a user namespace, which this system does not allow this user, "
            << "can " << could_not;
    }
    EXPECT_EQ(*answer, "");
}

struct PlaceCase {
    const char* name;
    mode_t mode;         // of the place
    mode_t above_mode;   // of the folder above it
    const char* refusal; // nullptr: accepted; "ABOVE": the folder above it, then the rest
};

// The mode of the place a folder is made in and of the folder above it: whether another user could rename the
// folder, or a folder above it, and put another in its stead.
const PlaceCase place_cases[] = {
    {"this user's alone", 0700, 0755, nullptr},
    {"readable by all", 0755, 0755, nullptr},
    {"sticky and writable by all, as /tmp", 01777, 0755, nullptr},
    {"writable by all", 0777, 0755, "writable by others"},
    {"writable by its group", 0770, 0755, "writable by others"},
    {"in a folder writable by all", 0700, 0777, "ABOVE above it is writable by others"},
    {"in a folder writable by its group", 0700, 0775, "ABOVE above it is writable by others"},
    {"in a sticky folder writable by all, as /tmp", 0700, 01777, nullptr},
};

TEST(ModuleFolder, IsMadeOnlyWhereNoOneElseCanSwapIt) {
    for (const auto& place_case : place_cases) {
        SCOPED_TRACE(place_case.name);
        const TempDirectory temp;
        const auto above = temp.path() / "above";
        const auto place = above / "place";
        fs::create_directories(place);
        set_mode(place, place_case.mode);
        set_mode(above, place_case.above_mode);
        const auto checked = check_module_place(place);
        if (place_case.refusal == nullptr) {
            ASSERT_TRUE(checked.has_value()) << checked.error();
            EXPECT_EQ(*checked, place);
        } else {
            std::string refusal = place_case.refusal;
            if (refusal.starts_with("ABOVE")) {
                refusal.replace(0, 5, above.string());
            }
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error(), refusal);
        }
    }
}

// A place that another user owns, or that lies in a folder another user owns. As root, folders are given to
// another user; otherwise the check runs in a user namespace, where the system's folders (root's) belong to
// no user of the namespace.
TEST(ModuleFolder, RefusesAPlaceThatAnotherUserOwnsOrLiesIn) {
    const TempDirectory temp;
    if (is_root()) {
        const auto theirs = temp.path() / "theirs";
        const auto ours = theirs / "ours";
        fs::create_directories(ours);
        set_mode(theirs, 0755);
        ASSERT_EQ(::chown(theirs.c_str(), another_user(), static_cast<gid_t>(-1)), 0);
        EXPECT_EQ(unless_refused_for(theirs, "owned by another user"), "");
        EXPECT_EQ(unless_refused_for(ours, theirs.string() + " above it is owned by another user"), "");
        return;
    }
    const auto answer = with_mounts_of_its_own(temp.path(), false, [&] {
        return unless_refused_for("/", "owned by another user") +
               unless_refused_for(temp.path(), "/ above it is owned by another user");
    });
    expect_no_fault(answer, "show a folder of another user's");
}

TEST(ModuleFolder, RefusesWhatIsNoPlace) {
    const TempDirectory temp;
    std::ofstream{temp.path() / "file"} << "x";
    EXPECT_EQ(check_module_place("relative/place").error(), "not an absolute path");
    EXPECT_EQ(check_module_place(temp.path() / "file").error(), "not a folder");
    EXPECT_EQ(check_module_place(temp.path() / "missing").error(), "No such file or directory");
}

// Whoever owns a link on the way may point it elsewhere once the folder is made: the folder is made where
// the link led when it was checked, and that path is answered, whoever owns the link (as root, another user).
TEST(ModuleFolder, FollowsLinksAndAnswersWhereTheyLed) {
    const TempDirectory temp;
    const auto target = temp.path() / "target";
    const auto elsewhere = temp.path() / "elsewhere";
    const auto open_to_all = temp.path() / "open-to-all";
    fs::create_directories(target);
    fs::create_directories(elsewhere);
    fs::create_directories(open_to_all);
    set_mode(open_to_all, 0777);
    const auto link = temp.path() / "link";
    fs::create_directory_symlink(target, link);
    if (is_root()) {
        ASSERT_EQ(::lchown(link.c_str(), another_user(), static_cast<gid_t>(-1)), 0);
    }
    const auto checked = check_module_place(link);
    ASSERT_TRUE(checked.has_value()) << checked.error();
    EXPECT_EQ(*checked, target);

    const std::array places{link};
    const auto folder = ModuleFolder::create(places, prefix, "module.so", module_bytes);
    ASSERT_TRUE(folder.has_value()) << folder.error();
    fs::remove(link);
    fs::create_directory_symlink(elsewhere, link);
    EXPECT_EQ(folder->path().parent_path(), target);
    EXPECT_EQ(contents_of(folder->path() / "module.so"),
              std::string(module_bytes.begin(), module_bytes.end()));

    const auto to_open = temp.path() / "to-open";
    fs::create_directory_symlink(open_to_all, to_open);
    EXPECT_EQ(unless_refused_for(to_open, "writable by others"), "");
}

TEST(ModuleFolder, RefusesAFileSystemThatRunsNoCode) {
    const TempDirectory temp;
    const auto answer = with_mounts_of_its_own(temp.path(), true, [] {
        ::mkdir("/noexec", 0700);
        if (::mount("tmpfs", "/noexec", "tmpfs", MS_NOEXEC, "mode=0700") != 0) {
            return std::string{"cannot mount"};
        }
        return unless_refused_for("/noexec", "on a file system that runs no code (noexec)");
    });
    expect_no_fault(answer, "mount a file system");
}

// A place that passes the checks but is full, or has no inode left, leads on to the next, and keeps nothing
// of the attempt.
TEST(ModuleFolder, PassesOverAFullPlace) {
    const TempDirectory temp;
    const auto answer = with_mounts_of_its_own(temp.path(), true, [] {
        const std::vector<unsigned char> module(64 * 1024, 0x90);
        const struct {
            const char* path;
            const char* options;
        } mounts[] = {{"/no-inodes", "mode=0700,nr_inodes=1"}, {"/full", "mode=0700,size=16k"}};
        std::vector<fs::path> places;
        for (const auto& [path, options] : mounts) {
            ::mkdir(path, 0700);
            if (::mount("tmpfs", path, "tmpfs", 0, options) != 0) {
                return std::string{"cannot mount "} + path;
            }
            places.emplace_back(path);
        }
        ::mkdir("/roomy", 0700);
        places.emplace_back("/roomy");
        std::string wrong;
        {
            const auto folder = ModuleFolder::create(places, prefix, "module.so", module);
            if (!folder) {
                return "not made: " + folder.error();
            }
            if (folder->path().parent_path() != "/roomy" ||
                fs::file_size(folder->path() / "module.so") != module.size()) {
                wrong += "made in " + folder->path().string() + "; ";
            }
        }
        for (const auto& place : places) {
            if (!fs::is_empty(place)) {
                wrong += place.string() + " kept something; ";
            }
        }
        const auto none = ModuleFolder::create(std::span{places}.first(2), prefix, "module.so", module);
        if (none || none.error().find("No space left on device") == std::string::npos) {
            wrong += "no place: " + (none ? none->path().string() : none.error());
        }
        return wrong;
    });
    expect_no_fault(answer, "mount a file system");
}

TEST(ModuleFolder, HoldsTheModuleInAFolderOfItsOwnUntilItGoes) {
    const TempDirectory refused;
    set_mode(refused.path(), 0777);
    const TempDirectory accepted;
    const std::array places{refused.path(), accepted.path()};
    fs::path made;
    {
        auto folder = ModuleFolder::create(places, prefix, "module.so", module_bytes);
        ASSERT_TRUE(folder.has_value()) << folder.error();
        made = folder->path();
        EXPECT_EQ(made.parent_path(), accepted.path());
        EXPECT_TRUE(made.filename().native().starts_with("modules-"));
        struct stat status {};
        ASSERT_EQ(::lstat(made.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700U);
        EXPECT_EQ(contents_of(made / "module.so"), std::string(module_bytes.begin(), module_bytes.end()));
        auto moved = std::move(*folder);
        EXPECT_TRUE(fs::exists(made / "module.so"));
    }
    EXPECT_FALSE(fs::exists(made));
}

// Each place's reason, once, also when a place is named twice (without a runtime folder, the cache folder
// stands in for it).
TEST(ModuleFolder, SaysWhyNoPlaceWouldDo) {
    const TempDirectory refused;
    set_mode(refused.path(), 0777);
    const std::array places{refused.path(), refused.path(), fs::path{"relative"}};
    const auto folder = ModuleFolder::create(places, prefix, "module.so", module_bytes);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(),
              refused.path().string() + ": writable by others; relative: not an absolute path");
}

// A child process that makes a module folder in `place` and holds it until it is killed.
class FolderHolder {
public:
    explicit FolderHolder(const fs::path& place) {
        int made[2];
        if (::pipe(made) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            const std::array places{place};
            auto folder = ModuleFolder::create(places, prefix, "module.so", module_bytes);
            trellis::write_all(made[1], folder ? folder->path().string() : std::string{});
            ::close(made[1]);
            for (;;) {
                ::pause();
            }
        }
        ::close(made[1]);
        const FileDescriptor answer{made[0]};
        std::array<char, 4096> path{};
        const auto length = ::read(answer.get(), path.data(), path.size());
        m_path = std::string(path.data(), static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    }
    FolderHolder(const FolderHolder&) = delete;
    FolderHolder& operator=(const FolderHolder&) = delete;
    ~FolderHolder() { kill(); }

    const fs::path& path() const { return m_path; }
    // As a shell killed outright: the folder stays behind.
    void kill() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    fs::path m_path;
};

// The folders of processes that ended without removing them (killed outright) go; one in use, one just made
// (empty, not yet locked) and whatever only looks like one stay, as do what a link among them leads to and
// what else a folder of that name holds.
TEST(ModuleFolder, RemovesOnlyTheFoldersOfEndedProcesses) {
    const TempDirectory temp;
    const auto place = temp.path() / "place";
    const auto outside = temp.path() / "outside";
    fs::create_directories(place);
    fs::create_directories(outside);
    std::ofstream{outside / "module.so"} << "x";

    FolderHolder abandoned{place};
    FolderHolder in_use{place};
    ASSERT_FALSE(abandoned.path().empty());
    ASSERT_FALSE(in_use.path().empty());
    abandoned.kill();
    ASSERT_TRUE(fs::exists(abandoned.path() / "module.so"));
    const auto just_made = place / "modules-AAAAAA";
    fs::create_directory(just_made);
    fs::create_directory_symlink(outside, place / "modules-BBBBBB");
    std::ofstream{place / "modules-CCCCCC"} << "x";
    const auto holding_more = place / "modules-FFFFFF";
    fs::create_directory(holding_more);
    std::ofstream{holding_more / "module.so"} << "x";
    std::ofstream{holding_more / "notes"} << "x";
    // Names as long as those made for the prefix, that differ only in the prefix or in the dash after it.
    std::vector<fs::path> other_names{place / "notmine-DDDDDD", place / "modules+DDDDDD"};
    for (const auto& other_name : other_names) {
        fs::create_directory(other_name);
        std::ofstream{other_name / "module.so"} << "x";
    }

    const std::array places{place};
    remove_abandoned_module_folders(places, prefix, "module.so");

    EXPECT_FALSE(fs::exists(abandoned.path()));
    EXPECT_EQ(contents_of(in_use.path() / "module.so"),
              std::string(module_bytes.begin(), module_bytes.end()));
    EXPECT_TRUE(fs::exists(just_made));
    EXPECT_TRUE(fs::is_symlink(place / "modules-BBBBBB"));
    EXPECT_TRUE(fs::exists(outside / "module.so"));
    EXPECT_TRUE(fs::exists(place / "modules-CCCCCC"));
    for (const auto& other_name : other_names) {
        EXPECT_TRUE(fs::exists(other_name / "module.so")) << other_name;
    }
    EXPECT_TRUE(fs::exists(holding_more / "notes"));
}

// A folder of that name that another user owns stays, though nothing holds it locked.
TEST(ModuleFolder, LeavesAnotherUsersFolder) {
    if (!is_root()) {
        GTEST_SKIP() << "not run: only root can make a folder of another user's";
    }
    const TempDirectory temp;
    const auto another_users = temp.path() / "modules-EEEEEE";
    fs::create_directory(another_users);
    std::ofstream{another_users / "module.so"} << "x";
    ASSERT_EQ(::chown(another_users.c_str(), another_user(), static_cast<gid_t>(-1)), 0);

    const std::array places{temp.path()};
    remove_abandoned_module_folders(places, prefix, "module.so");
    EXPECT_TRUE(fs::exists(another_users / "module.so"));
}

// A folder is locked before its module is in it: a start that sweeps while another makes its folder never
// takes that folder for an abandoned one.
TEST(ModuleFolder, ASweepBesideAFolderBeingMadeLeavesItsModule) {
    const TempDirectory temp;
    const std::array places{temp.path()};
    const pid_t sweeper = ::fork();
    if (sweeper == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (;;) {
            remove_abandoned_module_folders(places, prefix, "module.so");
        }
    }
    ASSERT_GT(sweeper, 0);
    constexpr int folders = 2000;
    int without_module = 0;
    std::string refusal;
    for (int made = 0; made < folders; ++made) {
        const auto folder = ModuleFolder::create(places, prefix, "module.so", module_bytes);
        if (!folder) {
            refusal = folder.error();
            break;
        }
        without_module += !fs::exists(folder->path() / "module.so");
    }
    ::kill(sweeper, SIGKILL);
    ::waitpid(sweeper, nullptr, 0);
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(without_module, 0) << "of " << folders << " folders";
}

} // namespace
