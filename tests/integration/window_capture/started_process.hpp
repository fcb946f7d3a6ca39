#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "framework/runtime/file_descriptor.hpp"

namespace varnu::testing {

// How long a helper program may take to get ready (an X server, a window manager, the stand-in).
inline constexpr std::chrono::milliseconds ready_timeout{30'000};

// True once `condition` holds, asked every 10 ms; false when it still does not after `timeout`.
bool poll_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = ready_timeout);

// A program this test started (found on PATH unless named by a path), stopped by its own id and reaped when
// destroyed.
class StartedProcess {
public:
    enum class Output {
        inherited,
        piped, // for read_line()
    };
    enum class LineFailure {
        silent, // no whole line within the timeout
        closed, // the program closed its output (or ended) first
    };

    // Throws std::runtime_error when the program cannot be started.
    explicit StartedProcess(std::vector<std::string> arguments, Output output = Output::inherited);
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;
    ~StartedProcess();

    pid_t pid() const { return m_pid; }

    // The next line the program writes to its piped output, without the line break; `timeout` is the
    // longest wait for each byte.
    std::expected<std::string, LineFailure> read_line(std::chrono::milliseconds timeout = ready_timeout);

private:
    pid_t m_pid = -1;
    trellis::FileDescriptor m_output{-1};
};

} // namespace varnu::testing
