#pragma once

#include <algorithm>
#include <cerrno>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace varnu::audio_capture::testing {

// A process this test started, stopped (by its own id) and reaped when the object goes.
class ChildProcess {
public:
    // Runs `command` through /bin/sh with the test's environment plus `extra_environment` ("NAME=value").
    explicit ChildProcess(const std::string& command,
                          const std::vector<std::string>& extra_environment = {}) {
        std::vector<std::string> environment = extra_environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view inherited{*entry};
            const auto name = inherited.substr(0, inherited.find('=') + 1);
            const bool replaced =
                std::any_of(extra_environment.begin(), extra_environment.end(),
                            [&](const std::string& extra) { return extra.starts_with(name); });
            if (!replaced) {
                environment.emplace_back(inherited);
            }
        }
        std::vector<char*> envp;
        for (auto& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::string shell = "/bin/sh";
        std::string flag = "-c";
        std::string text = "exec " + command;
        char* argv[] = {shell.data(), flag.data(), text.data(), nullptr};
        if (posix_spawn(&m_pid, "/bin/sh", nullptr, nullptr, argv, envp.data()) != 0) {
            m_pid = -1;
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { kill(SIGTERM); }

    bool started() const { return m_pid > 0; }

    // Sends `signal` and leaves the process to run (or stay stopped); it is still reaped at the end.
    void signal(int signal) {
        if (m_pid > 0) {
            ::kill(m_pid, signal);
        }
    }

    void kill(int signal) {
        if (m_pid <= 0) {
            return;
        }
        ::kill(m_pid, signal);
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

} // namespace varnu::audio_capture::testing
