#include "private_display.hpp"

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "stand_in_app.hpp"

extern char** environ;

namespace varnu::testing {
namespace {

constexpr int ready_timeout_ms = 30'000;

pid_t spawn(std::vector<std::string> arguments, int output_fd = -1) {
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    }
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + arguments.front());
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// Xvfb writes the display number it chose, then a line break.
std::string read_display_number(int fd) {
    std::string number;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        char c = 0;
        if (poll(&ready, 1, ready_timeout_ms) <= 0 || read(fd, &c, 1) != 1) {
            throw std::runtime_error("Xvfb did not report its display");
        }
        if (c == '\n') {
            return number;
        }
        number += c;
    }
}

// Openbox announces itself before it handles new windows; the client list comes after.
bool window_manager_is_running() {
    return window_manager_clients().has_value();
}

} // namespace

std::unique_ptr<PrivateDisplay> PrivateDisplay::start(unsigned int depth, unsigned int width,
                                                      unsigned int height) {
    std::unique_ptr<PrivateDisplay> display{new PrivateDisplay()};
    const char* previous = std::getenv("DISPLAY");
    display->m_previous_display = previous != nullptr ? previous : "";

    std::array<int, 2> pipe_ends{};
    if (pipe2(pipe_ends.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    try {
        display->m_server =
            spawn({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                   std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth)},
                  pipe_ends[1]);
        close(pipe_ends[1]);
        pipe_ends[1] = -1;
        std::string name{":"};
        name += read_display_number(pipe_ends[0]);
        setenv("DISPLAY", name.c_str(), 1);
    } catch (...) {
        close(pipe_ends[0]);
        if (pipe_ends[1] >= 0) {
            close(pipe_ends[1]);
        }
        throw;
    }
    close(pipe_ends[0]);
    display->m_window_manager = spawn({"openbox", "--sm-disable"});
    for (int waited = 0; !window_manager_is_running(); waited += 10) {
        if (waited > ready_timeout_ms) {
            throw std::runtime_error("openbox did not start");
        }
        usleep(10'000);
    }
    return display;
}

PrivateDisplay::~PrivateDisplay() {
    stop(m_window_manager);
    stop(m_server);
    setenv("DISPLAY", m_previous_display.c_str(), 1);
}

} // namespace varnu::testing
