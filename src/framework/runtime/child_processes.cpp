#include "framework/runtime/child_processes.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "framework/runtime/file_descriptor.hpp"

namespace trellis {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<pid_t> number_of(std::string_view text) {
    pid_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

// From /proc/PID/stat: "PID (NAME) STATE PARENT …", where NAME may hold spaces and parentheses.
std::optional<pid_t> parent_of(pid_t pid) {
    // Whole, since a name may hold a line feed; and not through a stream buffer iterator, which throws when
    // the process ends during the read (the stream only reports it).
    std::ifstream stat{"/proc/" + std::to_string(pid) + "/stat"};
    std::ostringstream contents;
    contents << stat.rdbuf();
    const auto text = std::move(contents).str();
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos) {
        return std::nullopt;
    }
    const auto parent_begin = text.find(' ', name_end + 2);
    if (parent_begin == std::string::npos) {
        return std::nullopt;
    }
    const auto parent_end = text.find(' ', parent_begin + 1);
    return number_of(std::string_view{text}.substr(parent_begin + 1, parent_end - parent_begin - 1));
}

// The processes whose parent is this process, running or ended and not yet reaped.
std::vector<pid_t> child_processes() {
    std::vector<pid_t> children;
    const auto self = ::getpid();
    std::error_code error;
    for (std::filesystem::directory_iterator entry{"/proc", error}, end; !error && entry != end;
         entry.increment(error)) {
        const auto pid = number_of(entry->path().filename().native());
        if (pid && parent_of(*pid) == self) {
            children.push_back(*pid);
        }
    }
    return children;
}

// Through the system calls: glibc 2.36 declares its wrappers without C linkage.
int open_process_handle(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void send_signal(const FileDescriptor& process_handle, int signal) {
    ::syscall(SYS_pidfd_send_signal, process_handle.get(), signal, nullptr, 0);
}

// Whether the process holds SIGTERM back (blocked), as the engine's processes do, which inherit it held
// from the shell: asking it to end would only wait.
bool holds_termination(pid_t pid) {
    std::ifstream status{"/proc/" + std::to_string(pid) + "/status"};
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigBlk:")) {
            const auto blocked = std::strtoull(line.c_str() + std::strlen("SigBlk:"), nullptr, 16);
            return ((blocked >> (SIGTERM - 1)) & 1U) != 0;
        }
    }
    return false;
}

struct Child {
    FileDescriptor handle; // a pidfd: it keeps naming its process even once the number is reused
    bool holds_termination;
};

std::vector<Child> open_children() {
    std::vector<Child> children;
    for (const auto pid : child_processes()) {
        FileDescriptor handle{open_process_handle(pid)};
        // Reaped (by a watch of the engine's own) since it was listed, its number may now be another's.
        if (handle && parent_of(pid) == ::getpid()) {
            children.push_back({std::move(handle), holds_termination(pid)});
        }
    }
    return children;
}

void signal_all(const std::vector<Child>& children, int signal) {
    for (const auto& child : children) {
        send_signal(child.handle, signal);
    }
}

// Whether the child is gone for good: reaped here or already by another waiter.
bool reaped(const Child& child) {
    siginfo_t info{};
    if (::waitid(P_PIDFD, static_cast<id_t>(child.handle.get()), &info, WEXITED | WNOHANG) != 0) {
        return errno == ECHILD;
    }
    return info.si_pid != 0;
}

// Reaps the children as they end, until none is left or the deadline has passed; answers those left.
std::vector<Child> reap_until(std::vector<Child> children, Clock::time_point deadline) {
    std::erase_if(children, reaped);
    while (!children.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        // A pidfd becomes readable once its process has ended.
        std::vector<pollfd> handles;
        for (const auto& child : children) {
            handles.push_back({child.handle.get(), POLLIN, 0});
        }
        if (::poll(handles.data(), handles.size(), static_cast<int>(left)) < 0 && errno != EINTR) {
            break;
        }
        std::erase_if(children, reaped);
    }
    return children;
}

} // namespace

void end_child_processes(std::chrono::milliseconds grace) {
    auto children = open_children();
    for (const auto& child : children) {
        send_signal(child.handle, child.holds_termination ? SIGKILL : SIGTERM);
    }
    children = reap_until(std::move(children), Clock::now() + grace);
    signal_all(children, SIGKILL);
    reap_until(std::move(children), Clock::now() + grace);
}

} // namespace trellis
