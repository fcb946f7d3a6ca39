/*
 * Serves a folder over plain HTTP on loopback by spawning a Python script on a port found by
 * binding port 0. The constructor blocks until a TCP connect to that port succeeds, and throws
 * when spawning or waiting fails. The child's stdout is discarded and its stderr goes to a log
 * file, which `connections()` reads. The destructor stops the child with SIGTERM and reaps it.
 */
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to `posix_spawnp`, so the server inherits this process's environment.
extern char** environ;

namespace trellis::testing {

// A static file server on 127.0.0.1 at a free port (fixtures/serve.py), stopped by its pid on destruction.
class LocalHttpServer {
public:
    // The server's request log goes to `log` ("/dev/null" when not given).
    explicit LocalHttpServer(const std::filesystem::path& folder, std::filesystem::path log = "/dev/null")
        : m_port{free_port()}, m_log{std::move(log)} {
        const auto port = std::to_string(m_port);
        const auto directory = folder.string();
        const std::string script = TRELLIS_TEST_SERVER_SCRIPT;
        // `-u` makes Python's output unbuffered, so log lines reach the file while the server
        // still runs and `connections()` can see them.
        const char* argv[] = {"python3", "-u", script.c_str(), directory.c_str(), port.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // File actions run in the child before exec, so only the child's stdout and stderr are
        // redirected.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // `O_TRUNC` empties the log for each new server, so `connections()` counts only this
        // server's connections.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        const int failed =
            posix_spawnp(&m_pid, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // `posix_spawnp` reports failure through its return value, not errno. When the constructor
        // throws, the destructor never runs.
        if (failed != 0) {
            throw std::runtime_error{"cannot start the test http server"};
        }
        wait_until_accepting();
    }

    ~LocalHttpServer() {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }

    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int port() const { return m_port; }

    // Connections accepted so far, the readiness probe included.
    int connections() const {
        std::ifstream log{m_log};
        int count = 0;
        for (std::string line; std::getline(log, line);) {
            // Only lines that begin with "connection from " are counted. The probes from
            // `wait_until_accepting` add to the count.
            count += line.starts_with("connection from ") ? 1 : 0;
        }
        return count;
    }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    // Binding to port 0 lets the kernel choose a free port, which `getsockname` reads back. The
    // socket is closed before the server binds that port.
    static int free_port() {
        const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        auto address = loopback(0);
        socklen_t length = sizeof address;
        ::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(socket_fd);
        return ntohs(address.sin_port);
    }

    void wait_until_accepting() const {
        // Up to 200 tries 50 ms apart, roughly 10 s in all. A fresh socket is used for each
        // connect attempt.
        for (int attempt = 0; attempt < 200; ++attempt) {
            const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
            auto address = loopback(m_port);
            const bool connected =
                ::connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(socket_fd);
            if (connected) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{50});
        }
        throw std::runtime_error{"the local http server did not start"};
    }

    int m_port;
    std::filesystem::path m_log;
    pid_t m_pid = 0;
};

} // namespace trellis::testing
