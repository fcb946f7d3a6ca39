/*
 * Runs helper programs for the capture tests and waits on them. StartedProcess spawns a program
 * through PATH, optionally wiring its standard output to a pipe that read_line reads one byte at a
 * time. On destruction it sends SIGTERM and reaps the program. poll_until retries a condition
 * every 10 ms until a timeout.
 */
#include "started_process.hpp"

#include <array>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace varnu::testing {

using trellis::FileDescriptor;

bool poll_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    constexpr std::chrono::milliseconds interval{10};
    // Checks once more at the limit itself: the default 30 s gives up to 3001 checks.
    for (std::chrono::milliseconds waited{0}; waited <= timeout; waited += interval) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(interval);
    }
    return false;
}

StartedProcess::StartedProcess(std::vector<std::string> arguments, Output output) {
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closed here once the program has its copy, so that reading sees the end when the program ends.
    std::optional<FileDescriptor> write_end;
    if (output == Output::piped) {
        std::array<int, 2> pipe_ends{};
        // O_CLOEXEC keeps both ends out of this child, except for the dup2 copy on its standard
        // output, and out of programs spawned later.
        if (pipe2(pipe_ends.data(), O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            throw std::runtime_error("cannot make a pipe");
        }
        m_output = FileDescriptor{pipe_ends[0]};
        write_end.emplace(pipe_ends[1]);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    }
    // write_end closes the parent's write side when the constructor returns, so the child alone
    // holds it.
    const int spawned = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // Keeps the destructor from signalling a program that never started.
        m_pid = -1;
        throw std::runtime_error("cannot start " + arguments.front());
    }
}

StartedProcess::~StartedProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

std::expected<std::string, StartedProcess::LineFailure>
StartedProcess::read_line(std::chrono::milliseconds timeout) {
    std::string line;
    for (;;) {
        pollfd ready{m_output.get(), POLLIN, 0};
        // The timeout restarts for each byte; an expired wait and a poll error both report silent.
        if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
            return std::unexpected{LineFailure::silent};
        }
        char c = 0;
        if (read(m_output.get(), &c, 1) != 1) {
            return std::unexpected{LineFailure::closed};
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

} // namespace varnu::testing
