#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "framework/runtime/file_descriptor.hpp"
#include "support/bounded_call.hpp"

namespace trellis {
namespace {

using namespace std::chrono_literals;

std::atomic<int> interruptions{0};

void count_interruption(int) {
    interruptions.fetch_add(1, std::memory_order_relaxed);
}

// SIGUSR1 counted by a handler installed without SA_RESTART, so that it cuts a blocked write short; the
// earlier action comes back at the end.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = count_interruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &m_earlier);
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &m_earlier, nullptr); }

    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

private:
    struct sigaction m_earlier {};
};

std::string numbered_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        // Not a divisor of any piece size, so that a lost or repeated piece shows.
        bytes[i] = static_cast<char>(i % 251);
    }
    return bytes;
}

// A pipe of one page, read in small pieces with pauses: the writer blocks again and again, and a signal
// then ends its write early, with part written (a short write) or with nothing written (EINTR).
TEST(WriteAll, WritesEverythingInOrderThoughSignalsKeepInterruptingIt) {
    const InterruptingSignal signal;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const FileDescriptor read_end{ends[0]};
    const FileDescriptor write_end{ends[1]};
    ASSERT_GT(::fcntl(write_end.get(), F_SETPIPE_SZ, 4096), 0);
    const auto sent = numbered_bytes(std::size_t{3} << 20);

    const auto [answer, received, interrupted] = testing::within_bound("write_all under signals", [&] {
        interruptions = 0;
        std::atomic<bool> done{false};
        bool written = false;
        std::thread writer{[&] {
            written = write_all(write_end.get(), sent);
            done = true;
        }};
        std::thread interrupter{[&, target = writer.native_handle()] {
            while (!done) {
                ::pthread_kill(target, SIGUSR1);
                std::this_thread::sleep_for(50us);
            }
        }};
        std::string arrived;
        char piece[1000];
        for (int reads = 0; arrived.size() < sent.size(); ++reads) {
            const auto count = ::read(read_end.get(), piece, sizeof piece);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            arrived.append(piece, static_cast<std::size_t>(count));
            if (reads % 16 == 0) {
                std::this_thread::sleep_for(200us);
            }
            // A helper that lost bytes and ended leaves nothing more to read: stop waiting for them.
            if (done && arrived.size() < sent.size()) {
                ::fcntl(read_end.get(), F_SETFL, O_NONBLOCK);
            }
        }
        writer.join();
        interrupter.join();
        return std::tuple{written, arrived, interruptions.load()};
    });

    EXPECT_TRUE(answer);
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "the bytes arrived out of order or changed";
    // Else the run proves nothing about interruptions.
    EXPECT_GT(interrupted, 100);
}

} // namespace
} // namespace trellis
