/*
 * Starts a Python HTTPS server as a child process and talks to it through two pipes: the child
 * reads its stdin from one and writes its port to the other. The constructor blocks until that
 * port number has been read, and `port()` answers 0 when the server could not be started or wrote
 * no number. The destructor closes the child's stdin first, then sends SIGTERM and reaps the
 * child.
 */
#pragma once

// Runs https_fixture_server.py on 127.0.0.1 with the updater's test certificate, serving one folder.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace trellis::testing {

// The fixture server, stopped when its stdin closes (and killed if it does not go).
class HttpsFixtureServer {
public:
    HttpsFixtureServer(const std::filesystem::path& folder, const std::filesystem::path& tls_fixtures) {
        int to_server[2];
        int from_server[2];
        // If either pipe cannot be made, `m_pid` stays -1 and `m_port` stays 0, so the destructor
        // does nothing and callers see port 0.
        if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) {
            return;
        }
        m_pid = ::fork();
        // In the child, the pipe ends become stdin and stdout. The parent's ends are closed here
        // so that the child sees end of input once the parent closes `m_stdin`.
        if (m_pid == 0) {
            ::dup2(to_server[0], STDIN_FILENO);
            ::dup2(from_server[1], STDOUT_FILENO);
            ::close(to_server[1]);
            ::close(from_server[0]);
            // `execlp` returns only on failure. `_exit(127)` then ends the forked copy without
            // running this process's destructors or atexit handlers.
            const std::string server = HTTPS_FIXTURE_SERVER;
            const std::string certificate = (tls_fixtures / "server.pem").string();
            const std::string key = (tls_fixtures / "server.key").string();
            ::execlp("python3", "python3", server.c_str(), folder.c_str(), certificate.c_str(), key.c_str(),
                     nullptr);
            ::_exit(127);
        }
        ::close(to_server[0]);
        ::close(from_server[1]);
        // The parent keeps only the write end. Closing it in the destructor is what tells the
        // server to stop.
        m_stdin = to_server[1];
        if (FILE* output = ::fdopen(from_server[0], "r")) {
            // Only the first integer the server prints is read. If the server exits before
            // printing one, `fscanf` fails and the port stays 0. `fclose` also closes
            // `from_server[0]`.
            if (std::fscanf(output, "%d", &m_port) != 1) {
                m_port = 0;
            }
            std::fclose(output);
        }
    }
    HttpsFixtureServer(const HttpsFixtureServer&) = delete;
    HttpsFixtureServer& operator=(const HttpsFixtureServer&) = delete;
    // SIGTERM follows the stdin close for a server that has not gone on its own. `waitpid` reaps
    // it, so no zombie is left.
    ~HttpsFixtureServer() {
        if (m_stdin >= 0) {
            ::close(m_stdin);
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    int port() const { return m_port; }
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "https://" + host + ":" + std::to_string(m_port) + path;
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
};

} // namespace trellis::testing
