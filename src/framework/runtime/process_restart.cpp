#include "framework/runtime/process_restart.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "framework/runtime/error_line.hpp"
#include "framework/runtime/open_descriptors.hpp"

namespace trellis {
namespace {

constexpr const char* running_image = "/proc/self/exe";

void mark_listed_descriptors_close_on_exec() {
    for_each_open_descriptor("self", [](int descriptor, std::string_view) {
        if (descriptor > STDERR_FILENO) {
            if (const int flags = ::fcntl(descriptor, F_GETFD); flags >= 0) {
                ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
            }
        }
    });
}

} // namespace

void close_descriptors_on_exec() {
    // Another thread may open a descriptor between this pass and the exec: the exec takes over this thread's
    // own copy of the table, and the other threads' goes with them. Should the exec fail, the process ends.
    ::unshare(CLONE_FILES);
    // Libraries open files and sockets without close-on-exec; each restart would pass them on again.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        mark_listed_descriptors_close_on_exec(); // a kernel older than 5.11
    }
}

std::string exec_fresh_image(const std::filesystem::path& executable,
                             const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    close_descriptors_on_exec();
    std::string failure;
    // After an update the installed file is the new program. The running image is the fallback: the user
    // keeps a shell when the installed file is gone or cannot be started.
    if (!executable.empty()) {
        ::execv(executable.c_str(), argv.data());
        failure = executable.string() + ": " + std::strerror(errno) + "; ";
        write_error_line("[trellis] cannot start " + failure + "starting the running program again");
    }
    ::execv(running_image, argv.data());
    return failure + running_image + ": " + std::strerror(errno);
}

} // namespace trellis
