#include "stand_in_app.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace varnu::testing {
namespace {

constexpr int announce_timeout_ms = 30'000;

// Reads the one line the stand-in prints once its window is painted.
std::string read_line(int fd) {
    std::string line;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, announce_timeout_ms) <= 0) {
            throw std::runtime_error("the stand-in did not announce its window");
        }
        char c = 0;
        if (read(fd, &c, 1) != 1) {
            throw std::runtime_error("the stand-in exited before announcing its window");
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

// True once the window manager lists `window` among its clients, which is what enumeration reads.
bool managed_by_window_manager(unsigned long window) {
    const auto clients = window_manager_clients();
    return clients && std::find(clients->begin(), clients->end(), window) != clients->end();
}

void wait_until_managed(unsigned long window) {
    for (int attempt = 0; attempt < announce_timeout_ms / 10; ++attempt) {
        if (managed_by_window_manager(window)) {
            return;
        }
        usleep(10'000);
    }
    throw std::runtime_error("the window manager did not take the stand-in's window");
}

} // namespace

std::optional<std::vector<unsigned long>> window_manager_clients() {
    const std::unique_ptr<Display, decltype(&XCloseDisplay)> display{XOpenDisplay(nullptr), XCloseDisplay};
    if (!display) {
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom client_list = XInternAtom(display.get(), "_NET_CLIENT_LIST", False);
    const int status = XGetWindowProperty(display.get(), DefaultRootWindow(display.get()), client_list, 0,
                                          4096, False, XA_WINDOW, &type, &format, &count, &remaining, &data);
    const std::unique_ptr<unsigned char, decltype(&XFree)> owned{data, XFree};
    if (status != Success || type != XA_WINDOW || format != 32) {
        return std::nullopt;
    }
    const auto* clients = reinterpret_cast<const Window*>(data);
    return std::vector<unsigned long>(clients, clients + count);
}

std::unique_ptr<StandInApp> StandInApp::start(unsigned int width, unsigned int height,
                                              std::vector<std::string> extra_arguments) {
    std::unique_ptr<StandInApp> app{new StandInApp()};
    std::string pattern = (std::filesystem::temp_directory_path() / "varnu-stand-in.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a folder for the stand-in");
    }
    app->m_folder = pattern;
    const auto executable = app->m_folder / "zoom";
    std::filesystem::copy_file(STAND_IN_APP, executable);
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);

    std::array<int, 2> pipe_ends{};
    if (pipe2(pipe_ends.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    std::vector<std::string> arguments{executable.string(), std::to_string(width), std::to_string(height)};
    arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    const int spawned = posix_spawn(&app->m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        app->m_pid = -1;
        throw std::runtime_error("cannot start the stand-in");
    }
    try {
        app->m_window = std::stoul(read_line(pipe_ends[0]));
    } catch (...) {
        close(pipe_ends[0]);
        throw;
    }
    close(pipe_ends[0]);
    wait_until_managed(app->m_window);
    return app;
}

StandInApp::~StandInApp() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

} // namespace varnu::testing
