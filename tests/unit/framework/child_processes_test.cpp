#include <cerrno>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "framework/runtime/child_processes.hpp"
#include "framework/runtime/file_descriptor.hpp"
#include "support/bounded_call.hpp"

namespace trellis {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Behaviour { ends_when_asked, ignores_sigterm, holds_sigterm, already_ended };

// A child forked by the test, held by its pidfd: its number may be another process's once it is reaped.
// One that is still there at the end is killed and reaped; it is killed too when the test binary ends early.
class ForkedChild {
public:
    explicit ForkedChild(Behaviour behaviour) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (behaviour == Behaviour::already_ended) {
                ::_exit(0);
            }
            if (behaviour == Behaviour::ignores_sigterm) {
                std::signal(SIGTERM, SIG_IGN);
            }
            if (behaviour == Behaviour::holds_sigterm) {
                sigset_t held;
                sigemptyset(&held);
                sigaddset(&held, SIGTERM);
                ::sigprocmask(SIG_BLOCK, &held, nullptr);
            }
            [[maybe_unused]] const auto written = ::write(ready[1], "r", 1);
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        const FileDescriptor ready_to_read{ready[0]};
        if (pid < 0) {
            return;
        }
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

    // Neither running nor ended and unreaped: no longer a child of this process.
    bool gone() const {
        siginfo_t info{};
        const int waited =
            ::waitid(P_PIDFD, static_cast<id_t>(m_handle.get()), &info, WEXITED | WNOHANG | WNOWAIT);
        return waited != 0 && errno == ECHILD;
    }

private:
    FileDescriptor m_handle{-1};
};

// An image about to be replaced ends its children and reaps them all, and a hung one holds up the restart no
// longer than the bound: the grace for the asked ones, and the grace again after the kill. One that holds
// SIGTERM back, as the engine's processes do, is not waited for.
TEST(EndChildProcessesTest, EveryChildIsGoneWithinTheBound) {
    constexpr auto grace = 500ms;
    struct Case {
        const char* name;
        Behaviour behaviour;
        std::chrono::milliseconds longest;
    };
    const std::vector<Case> cases{
        {"a child that ends when asked", Behaviour::ends_when_asked, grace},
        {"a child that ignores SIGTERM", Behaviour::ignores_sigterm, 2 * grace + 500ms},
        {"a child that holds SIGTERM back", Behaviour::holds_sigterm, grace},
        {"a child that ended and was never reaped", Behaviour::already_ended, grace},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ForkedChild child{test.behaviour};
        ASSERT_TRUE(child.started());
        const auto start = Clock::now();
        testing::within_bound("end_child_processes", [&] { end_child_processes(grace); });
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);

        EXPECT_TRUE(child.gone()) << "still running, or never reaped";
        EXPECT_LT(took, test.longest);
    }
}

} // namespace
} // namespace trellis
