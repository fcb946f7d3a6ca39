#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "framework/runtime/child_processes.hpp"
#include "framework/runtime/file_descriptor.hpp"
#include "support/bounded_call.hpp"

namespace trellis {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Behaviour {
    ends_when_asked,
    ignores_sigterm,
    holds_sigterm,
    already_ended,
    // Holds SIGTERM back, as the engine's processes do, and once its connection to the test closes, writes
    // what it holds and ends, as the engine's process that keeps the pages' storage does.
    ends_when_disconnected,
    // The same, stopped: it can neither write nor end.
    stopped,
    // Holds SIGTERM back, as the engine's web processes do, and once its connection to the test closes,
    // passes on what it holds to another child (through the `passed` socket) a moment later, as a page's last
    // write to its storage still on its way, and ends.
    passes_on_when_disconnected,
    // Holds SIGTERM back and, once its connection to the test closes, writes what was passed on to it
    // (through the `passed` socket) by then, and ends: the engine's process that keeps the pages' storage.
    keeps_what_it_was_passed,
};

void hold_sigterm() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
}

// A child forked by the test, held by its pidfd: its number may be another process's once it is reaped.
// One that is still there at the end is killed and reaped; it is killed too when the test binary ends early.
class ForkedChild {
public:
    // `passed`: a socket the child keeps, for the behaviours that pass something on.
    explicit ForkedChild(Behaviour behaviour, int passed = -1) {
        int ready[2];
        int connection[2];
        int written[2];
        if (::pipe(ready) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, connection) != 0 ||
            ::pipe(written) != 0) {
            return;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(connection[0]);
            if (behaviour == Behaviour::already_ended) {
                ::_exit(0);
            }
            if (behaviour == Behaviour::ignores_sigterm) {
                std::signal(SIGTERM, SIG_IGN);
            }
            if (behaviour != Behaviour::ends_when_asked && behaviour != Behaviour::ignores_sigterm) {
                hold_sigterm();
            }
            [[maybe_unused]] const auto ready_written = ::write(ready[1], "r", 1);
            if (behaviour == Behaviour::stopped) {
                ::raise(SIGSTOP);
            }
            char byte = 0;
            if (behaviour == Behaviour::ends_when_disconnected) {
                while (::read(connection[1], &byte, 1) > 0) {
                }
                [[maybe_unused]] const auto held_written = ::write(written[1], "w", 1);
                ::_exit(0);
            }
            if (behaviour == Behaviour::passes_on_when_disconnected) {
                while (::read(connection[1], &byte, 1) > 0) {
                }
                ::usleep(50'000);
                [[maybe_unused]] const auto passed_on = ::write(passed, "p", 1);
                ::_exit(0);
            }
            if (behaviour == Behaviour::keeps_what_it_was_passed) {
                while (::read(connection[1], &byte, 1) > 0) {
                }
                if (::recv(passed, &byte, 1, MSG_DONTWAIT) == 1) {
                    [[maybe_unused]] const auto held_written = ::write(written[1], "w", 1);
                }
                ::_exit(0);
            }
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        ::close(connection[1]);
        ::close(written[1]);
        const FileDescriptor ready_to_read{ready[0]};
        m_connection = FileDescriptor{connection[0]};
        m_written = FileDescriptor{written[0]};
        if (pid < 0) {
            return;
        }
        m_pid = pid;
        m_handle = FileDescriptor{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
        if (behaviour == Behaviour::already_ended) {
            pollfd ended{m_handle.get(), POLLIN, 0}; // a pidfd becomes readable once its process has ended
            ::poll(&ended, 1, 10'000);
        } else {
            char byte = 0;
            [[maybe_unused]] const auto read = ::read(ready_to_read.get(), &byte, 1);
        }
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;
    ~ForkedChild() {
        if (m_handle && !gone()) {
            ::syscall(SYS_pidfd_send_signal, m_handle.get(), SIGKILL, nullptr, 0);
            siginfo_t info{};
            ::waitid(P_PIDFD, static_cast<id_t>(m_handle.get()), &info, WEXITED);
        }
    }

    bool started() const { return static_cast<bool>(m_handle); }

    void kill() const { ::syscall(SYS_pidfd_send_signal, m_handle.get(), SIGKILL, nullptr, 0); }
    pid_t pid() const { return m_pid; }

    // This process's end of the connection to it.
    int connection() const { return m_connection.get(); }

    // Whether it wrote what it held before it ended.
    bool wrote_what_it_held() const {
        char byte = 0;
        return ::read(m_written.get(), &byte, 1) == 1;
    }

    // Neither running nor ended and unreaped: no longer a child of this process.
    bool gone() const {
        siginfo_t info{};
        const int waited =
            ::waitid(P_PIDFD, static_cast<id_t>(m_handle.get()), &info, WEXITED | WNOHANG | WNOWAIT);
        return waited != 0 && errno == ECHILD;
    }

private:
    pid_t m_pid = -1;
    FileDescriptor m_handle{-1};
    FileDescriptor m_connection{-1};
    FileDescriptor m_written{-1};
};

// An image about to be replaced ends its children and reaps them all, and a hung one holds up the restart no
// longer than the bound: the grace for the asked ones, and the grace again after the kill. One that holds
// SIGTERM back, as the engine's processes do, is not asked: its connection to this process is closed, and it
// writes what it holds and ends by itself, or is killed once the grace is over; one that this process's end
// would kill gets the shorter grace of those before it is killed.
TEST(EndChildProcessesTest, EveryChildIsGoneWithinTheBound) {
    constexpr auto grace = 500ms;
    constexpr auto tied_grace = 200ms;
    constexpr auto killed_after_the_grace = 2 * grace + 500ms;
    struct Case {
        const char* name;
        Behaviour behaviour;
        std::chrono::milliseconds longest;
        bool writes_what_it_holds;
        bool ends_with_this_process = false; // the engine's web processes, which this process's end kills
    };
    const std::vector<Case> cases{
        {"a child that ends when asked", Behaviour::ends_when_asked, grace, false},
        {"a child that ignores SIGTERM", Behaviour::ignores_sigterm, killed_after_the_grace, false},
        {"a child that holds SIGTERM back", Behaviour::holds_sigterm, killed_after_the_grace, false},
        {"a child that ended and was never reaped", Behaviour::already_ended, grace, false},
        {"a child that ends once disconnected", Behaviour::ends_when_disconnected, grace, true},
        {"a stopped child", Behaviour::stopped, killed_after_the_grace, false},
        {"a hung child that ends with this process", Behaviour::holds_sigterm, tied_grace + 300ms, false,
         true},
        {"a child that ends with this process and ends once disconnected", Behaviour::ends_when_disconnected,
         tied_grace, true, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ForkedChild child{test.behaviour};
        ASSERT_TRUE(child.started());
        const auto start = Clock::now();
        testing::within_bound("end_child_processes", [&] {
            end_child_processes(grace, {[&](pid_t) { return test.ends_with_this_process; }, tied_grace});
        });
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);

        EXPECT_TRUE(child.gone()) << "still running, or never reaped";
        EXPECT_LT(took, test.longest);
        EXPECT_EQ(child.wrote_what_it_held(), test.writes_what_it_holds);
    }
}

// A child that this process's end would kill passes on what it still holds to another child, the one that
// keeps it, before that one is cut off: the engine's web process and its page's last write to its storage.
// Both when the image ends its children and when the process ends (its end cuts the other child off).
TEST(EndChildProcessesTest, ATiedChildPassesOnWhatItHoldsBeforeTheOthersAreCutOff) {
    const std::vector<std::pair<const char*, std::function<void(const TiedChildren&)>>> endings{
        {"an image about to be replaced", [](const TiedChildren& tied) { end_child_processes(500ms, tied); }},
        {"a process about to end",
         [](const TiedChildren& tied) {
             end_tied_child_processes(tied);
             end_child_processes(500ms); // as this process's end would
         }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        int passed[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, passed), 0);
        const FileDescriptor passing_end{passed[0]};
        const FileDescriptor keeping_end{passed[1]};
        ForkedChild keeping{Behaviour::keeps_what_it_was_passed, keeping_end.get()};
        ForkedChild passing{Behaviour::passes_on_when_disconnected, passing_end.get()};
        ASSERT_TRUE(keeping.started() && passing.started());
        const TiedChildren tied{[&](pid_t pid) { return pid == passing.pid(); }, 500ms};
        testing::within_bound("end_child_processes", [&] { end(tied); });
        EXPECT_TRUE(passing.gone());
        EXPECT_TRUE(keeping.gone());
        EXPECT_TRUE(keeping.wrote_what_it_held());
    }
}

// Only the connections to the children are closed: one this process holds with another (inherited from the
// program that started it, say) is still whole, also when the child inherited both its ends.
TEST(EndChildProcessesTest, LeavesConnectionsToOthersWhole) {
    for (const bool child_holds_it_too : {false, true}) {
        SCOPED_TRACE(child_holds_it_too ? "the child holds both ends too" : "held here alone");
        // A child forked after the pair is made inherits both its ends.
        std::optional<ForkedChild> child;
        if (!child_holds_it_too) {
            child.emplace(Behaviour::ends_when_disconnected);
        }
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        const FileDescriptor ours{ends[0]};
        const FileDescriptor theirs{ends[1]};
        if (child_holds_it_too) {
            child.emplace(Behaviour::ends_when_disconnected);
        }
        ASSERT_TRUE(child->started());
        testing::within_bound("end_child_processes", [&] { end_child_processes(500ms); });
        EXPECT_TRUE(child->wrote_what_it_held());
        ASSERT_EQ(::send(ours.get(), "x", 1, MSG_NOSIGNAL), 1);
        char byte = 0;
        EXPECT_EQ(::read(theirs.get(), &byte, 1), 1);
    }
}

// A connection this process inherited is never shut down, though a child holds its other end: another
// process may share this end, and would lose it too. The child, never cut off, is killed once the grace is
// over.
TEST(EndChildProcessesTest, LeavesAnInheritedConnectionWhole) {
    ForkedChild child{Behaviour::ends_when_disconnected};
    ASSERT_TRUE(child.started());
    struct stat status {};
    ASSERT_EQ(::fstat(child.connection(), &status), 0);
    testing::within_bound("end_child_processes", [&] { end_child_processes(500ms, {}, {status.st_ino}); });
    EXPECT_TRUE(child.gone());
    EXPECT_FALSE(child.wrote_what_it_held());
}

// SIGPIPE is ignored only while the children end: its action before (its default, or ignored) is what this
// image, and every image and program that it starts, has afterwards.
TEST(EndChildProcessesTest, LeavesSigpipeAsItWas) {
    for (const auto action : {SIG_DFL, SIG_IGN}) {
        SCOPED_TRACE(action == SIG_DFL ? "at its default" : "ignored");
        struct sigaction before {};
        before.sa_handler = action;
        struct sigaction previous {};
        ASSERT_EQ(::sigaction(SIGPIPE, &before, &previous), 0);
        ForkedChild child{Behaviour::ends_when_disconnected};
        ASSERT_TRUE(child.started());
        testing::within_bound("end_child_processes", [] { end_child_processes(500ms); });
        struct sigaction after {};
        ::sigaction(SIGPIPE, &previous, &after);
        EXPECT_EQ(after.sa_handler, action);
        EXPECT_TRUE(child.wrote_what_it_held());
    }
}

// The state letter of thread `thread` of this process ("S" while it waits in a call), or empty once gone.
std::string state_of_thread(pid_t thread) {
    std::ifstream stat{"/proc/self/task/" + std::to_string(thread) + "/stat"};
    std::string text;
    std::getline(stat, text);
    const auto name_end = text.rfind(") ");
    return name_end == std::string::npos ? std::string{} : text.substr(name_end + 2, 1);
}

enum WriteOutcome { ended_with_epipe, ended_otherwise, never_waited };

// In a process of its own, as the shell: a thread waits in a write to a child that reads nothing, its
// connection full, when the children are ended; once that write fails, it writes again, as a thread that
// sends the next message does. The child lives until then: its end would otherwise break the connection
// (ECONNRESET) before the writer saw the shutdown.
WriteOutcome write_while_the_children_end() {
    ForkedChild child{Behaviour::holds_sigterm};
    if (!child.started()) {
        return never_waited;
    }
    std::atomic<pid_t> writer_id{0};
    std::atomic<int> waiting_write_error{0};
    std::atomic<int> next_write_error{0};
    std::thread writer{[&] {
        std::array<char, 4096> bytes{};
        while (::send(child.connection(), bytes.data(), bytes.size(), MSG_DONTWAIT) > 0) {
        }
        writer_id = static_cast<pid_t>(::syscall(SYS_gettid));
        // Full: this waits until the connection is shut down.
        while (::write(child.connection(), bytes.data(), bytes.size()) > 0) {
        }
        waiting_write_error = errno;
        next_write_error = ::write(child.connection(), bytes.data(), 1) < 0 ? errno : 0;
        child.kill();
    }};
    const auto deadline = Clock::now() + 10s;
    while ((writer_id == 0 || state_of_thread(writer_id) != "S") && Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    const bool waited = writer_id != 0 && state_of_thread(writer_id) == "S";
    end_child_processes(10s);
    writer.join();
    if (!waited) {
        return never_waited;
    }
    return waiting_write_error == EPIPE && next_write_error == EPIPE ? ended_with_epipe : ended_otherwise;
}

// A thread writing to a child's connection as it is shut down gets EPIPE, and the shell lives on.
TEST(EndChildProcessesTest, AWriteToAChildEndsWithEpipe) {
    const pid_t shell = ::fork();
    if (shell == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::_exit(write_while_the_children_end());
    }
    ASSERT_GT(shell, 0);
    int status = 0;
    testing::within_bound(
        "the writing process", [&] { return ::waitpid(shell, &status, 0); }, 60s);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), never_waited) << "the write never waited";
    EXPECT_EQ(WEXITSTATUS(status), ended_with_epipe) << "a write ended, but not with EPIPE";
}

} // namespace
} // namespace trellis
