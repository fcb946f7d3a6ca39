#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "framework/runtime/file_descriptor.hpp"
#include "support/bounded_call.hpp"

extern char** environ;

namespace trellis {
namespace {

// Runs `arguments` with no descriptor of this process's above standard error, and answers what it wrote to
// its standard output, or nothing when it did not end with 0.
std::string output_of(const std::vector<std::string>& arguments) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return {};
    }
    const FileDescriptor read_end{output[0]};
    FileDescriptor write_end{output[1]};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    write_end = FileDescriptor{-1};
    if (spawned != 0) {
        return {};
    }
    std::string printed;
    char buffer[256];
    for (ssize_t length = 0; (length = ::read(read_end.get(), buffer, sizeof buffer)) != 0;) {
        if (length > 0) {
            printed.append(buffer, static_cast<std::size_t>(length));
        } else if (errno != EINTR) {
            break;
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? printed : std::string{};
}

// The new image holds only the descriptors it opened itself, above standard error, however busy another
// thread of the old one was opening descriptors meanwhile.
TEST(ExecFreshImageTest, CarriesNoDescriptorOpenedByAnotherThreadMeanwhile) {
    const std::vector<std::string> list_descriptors{"/bin/ls", "/proc/self/fd"};
    const auto fresh = output_of(list_descriptors);
    ASSERT_FALSE(fresh.empty());
    std::vector<std::string> through_a_restart{EXEC_WHILE_OPENING};
    through_a_restart.insert(through_a_restart.end(), list_descriptors.begin(), list_descriptors.end());
    testing::within_bound(
        "the restarts",
        [&] {
            for (int round = 0; round < 20; ++round) {
                ASSERT_EQ(output_of(through_a_restart), fresh) << "round " << round;
            }
        },
        std::chrono::seconds{60});
}

} // namespace
} // namespace trellis
