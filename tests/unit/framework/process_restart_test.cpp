/*
 * Checks that close_descriptors_on_exec sets close-on-exec on every descriptor above standard
 * error, once with close_range available and once with it refused by a seccomp filter. Each run
 * happens in a forked child, because neither the filter nor the marks can be undone in the test
 * process; the child reports through its exit status, which the parent turns back into text. The
 * child is killed if the parent dies and the wait is bounded, so a hang cannot outlive the test.
 */
#include <array>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "framework/runtime/process_restart.hpp"
#include "support/bounded_call.hpp"

namespace trellis {
namespace {

using namespace std::chrono_literals;

// The values double as exit statuses, with all_marked as zero.
enum Outcome { all_marked, some_left_unmarked, standard_streams_marked, no_filter, close_range_not_refused };

// Any status not named here, no_filter among them, is shown by its number.
std::string told(int outcome) {
    switch (outcome) {
    case all_marked:
        return "all marked";
    case some_left_unmarked:
        return "some left unmarked";
    case standard_streams_marked:
        return "standard input, output or error changed";
    case close_range_not_refused:
        return "close_range was not refused";
    default:
        return "ended with " + std::to_string(outcome);
    }
}

// Makes close_range fail with ENOSYS in this process from now on, as on a kernel older than 5.11.
bool refuse_close_range() {
    // The filter loads the system call number and returns ENOSYS for close_range alone; every
    // other call is allowed.
    std::array filter{
        sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
        sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    // PR_SET_NO_NEW_PRIVS comes first, since an unprivileged process may not install a filter
    // without it.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// fcntl returns -1 for an invalid descriptor, which has every bit set and would read as marked, so
// callers rule out negative descriptors first.
bool close_on_exec(int descriptor) {
    return (::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) != 0;
}

// In a process of its own: descriptors opened without close-on-exec, as libraries open them, then the pass.
Outcome mark_in_a_process_of_its_own(bool without_close_range) {
    std::vector<int> opened;
    int ends[2];
    if (::pipe(ends) == 0) {
        opened.insert(opened.end(), {ends[0], ends[1]});
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) {
        opened.insert(opened.end(), {ends[0], ends[1]});
    }
    opened.push_back(::open("/dev/null", O_RDONLY));
    // A copy at 200 leaves a wide gap of unused numbers, so the pass must reach descriptors far
    // above the others.
    opened.push_back(::dup2(opened.front(), 200));
    if (without_close_range) {
        if (!refuse_close_range()) {
            return no_filter;
        }
        // Confirms the filter works before the pass; if close_range succeeds or fails for another
        // reason, the path without it would not be exercised.
        if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0 || errno != ENOSYS) {
            return close_range_not_refused;
        }
    }
    // The three standard streams are recorded first, because the pass must leave them exactly as
    // they were, marked or not.
    std::array<bool, 3> standard_before{};
    for (int stream = 0; stream <= STDERR_FILENO; ++stream) {
        standard_before[stream] = close_on_exec(stream);
    }
    close_descriptors_on_exec();
    for (int stream = 0; stream <= STDERR_FILENO; ++stream) {
        if (close_on_exec(stream) != standard_before[stream]) {
            return standard_streams_marked;
        }
    }
    for (const int descriptor : opened) {
        // A failed open or dup2 leaves -1 in the list, and that counts as unmarked.
        if (descriptor < 0 || !close_on_exec(descriptor)) {
            return some_left_unmarked;
        }
    }
    return all_marked;
}

// Every descriptor above standard error is marked, also where the kernel has no close_range (it is refused
// here as an older kernel refuses it); standard input, output and error are left as they were.
TEST(CloseDescriptorsOnExec, MarksEachDescriptorAboveStandardError) {
    for (const bool without_close_range : {false, true}) {
        SCOPED_TRACE(without_close_range ? "without close_range" : "with close_range");
        const pid_t process = ::fork();
        // The child's exit status carries the Outcome; _exit skips the atexit handlers and
        // unflushed streams copied from the parent.
        if (process == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::_exit(mark_in_a_process_of_its_own(without_close_range));
        }
        ASSERT_GT(process, 0);
        int status = 0;
        testing::within_bound(
            "the marking process", [&] { return ::waitpid(process, &status, 0); }, 30s);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        // no_filter skips the whole test, including any run not yet made.
        if (WEXITSTATUS(status) == no_filter) {
            GTEST_SKIP() << "not run: this system lets no process refuse itself close_range (seccomp)";
        }
        EXPECT_EQ(told(WEXITSTATUS(status)), "all marked");
    }
}

} // namespace
} // namespace trellis
