#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "integration/audio_capture/child_process.hpp"

namespace varnu::audio_capture::testing {

// A PulseAudio daemon of this test's own, on a socket in a temp folder, with the null sinks it names
// (the first is the default). Killing it does not disturb the session's server or other tests.
class PrivateSoundServer {
public:
    PrivateSoundServer(std::filesystem::path folder, std::vector<std::string> sinks)
        : m_folder{std::move(folder)}, m_sinks{std::move(sinks)} {
        std::filesystem::create_directories(m_folder / "runtime");
        std::filesystem::permissions(m_folder / "runtime", std::filesystem::perms::owner_all);
        std::filesystem::create_directories(m_folder / "home");
    }
    ~PrivateSoundServer() {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string address() const { return "unix:" + (m_folder / "native").string(); }

    // Starts the daemon and waits until a client can connect (bounded).
    bool start() {
        std::ofstream script{m_folder / "sound.pa"};
        for (const auto& sink : m_sinks) {
            script << "load-module module-null-sink sink_name=" << sink << "\n";
        }
        if (!m_sinks.empty()) {
            script << "set-default-sink " << m_sinks.front() << "\n";
        }
        script << "load-module module-native-protocol-unix auth-anonymous=1 socket="
               << (m_folder / "native").string() << "\n";
        script.close();
        m_daemon = std::make_unique<ChildProcess>(
            "pulseaudio -n -F " + (m_folder / "sound.pa").string() +
                " --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit --use-pid-file=no "
                "--log-target=stderr 2>" +
                (m_folder / "daemon.log").string(),
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + (m_folder / "runtime").string(),
                                     "HOME=" + (m_folder / "home").string(),
                                     "XDG_CONFIG_HOME=" + (m_folder / "home").string(),
                                     // off the session bus, where the session's server owns the name
                                     "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (m_folder / "no-bus").string()});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{20};
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::system(("pactl -s " + address() + " info >/dev/null 2>&1").c_str()) == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{20});
        }
        return false;
    }

    // SIGKILL: the clients see the connection die, as with a crashed server.
    void crash() {
        if (m_daemon) {
            m_daemon->kill(SIGKILL);
        }
        m_daemon.reset();
        std::filesystem::remove(m_folder / "native");
    }

    // SIGSTOP: the server keeps its sockets but answers nothing, as a hung server would.
    void freeze() {
        if (m_daemon) {
            m_daemon->signal(SIGSTOP);
        }
    }

    void stop() {
        if (m_daemon) {
            m_daemon->signal(SIGCONT); // a stopped daemon would not act on the SIGTERM
            m_daemon->kill(SIGTERM);
        }
        m_daemon.reset();
    }

private:
    std::filesystem::path m_folder;
    std::vector<std::string> m_sinks;
    std::unique_ptr<ChildProcess> m_daemon;
};

// Points this process's sound clients at `address` for the life of the object.
class SoundServerAddress {
public:
    explicit SoundServerAddress(const std::string& address) {
        if (const char* old = std::getenv("PULSE_SERVER")) {
            m_previous = old;
        }
        setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~SoundServerAddress() {
        if (m_previous) {
            setenv("PULSE_SERVER", m_previous->c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
    }

private:
    std::optional<std::string> m_previous;
};

} // namespace varnu::audio_capture::testing
