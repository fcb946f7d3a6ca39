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
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

#include "framework/runtime/file_descriptor.hpp"
#include "framework/runtime/open_descriptors.hpp"
#include "framework/runtime/unix_socket_peers.hpp"

namespace trellis {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The wait for the tied children killed: the kernel takes one down at once, unless a system call holds it
// (one such is ended with the others).
constexpr auto killed_within = 500ms;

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
    pid_t pid;
    bool holds_termination;
};

std::vector<Child> open_children() {
    std::vector<Child> children;
    for (const auto pid : child_processes()) {
        FileDescriptor handle{open_process_handle(pid)};
        // Reaped (by a watch of the engine's own) since it was listed, its number may now be another's.
        if (handle && parent_of(pid) == ::getpid()) {
            children.push_back({std::move(handle), pid, holds_termination(pid)});
        }
    }
    return children;
}

// The sockets process `pid` ("self" for this one) holds: each descriptor with its socket's inode number.
std::vector<std::pair<int, ino_t>> sockets_held_by(std::string_view pid) {
    constexpr std::string_view prefix = "socket:[";
    std::vector<std::pair<int, ino_t>> sockets;
    for_each_open_descriptor(pid, [&](int descriptor, std::string_view target) {
        if (target.starts_with(prefix) && target.ends_with(']')) {
            ino_t inode = 0;
            const auto digits = target.substr(prefix.size(), target.size() - prefix.size() - 1);
            if (std::from_chars(digits.data(), digits.data() + digits.size(), inode).ec == std::errc{}) {
                sockets.emplace_back(descriptor, inode);
            }
        }
    });
    return sockets;
}

// Shuts down this process's end of each connection whose other end a child holds, as this process's own end
// would close them: the engine's processes then write what they hold (the pages' storage) and end by
// themselves. Shut down rather than closed: a thread of a library may be waiting on one, which keeps it open
// until that wait ends. No other connection is touched: one this process inherited is shared with others,
// and one whose two ends it holds is its own (a child may have inherited both ends of either).
void shut_down_connections_to(const std::vector<Child>& children,
                              const std::unordered_set<ino_t>& inherited) {
    const auto peers = unix_socket_peers();
    if (!peers) {
        return; // the children are then ended as before, without their own end
    }
    std::unordered_set<ino_t> theirs;
    for (const auto& child : children) {
        for (const auto& [descriptor, inode] : sockets_held_by(std::to_string(child.pid))) {
            theirs.insert(inode);
        }
    }
    const auto held_here = sockets_held_by("self");
    std::unordered_set<ino_t> ours;
    for (const auto& [descriptor, inode] : held_here) {
        ours.insert(inode);
    }
    for (const auto& [descriptor, inode] : held_here) {
        const auto peer = peers->find(inode);
        if (descriptor > STDERR_FILENO && peer != peers->end() && theirs.contains(peer->second) &&
            !ours.contains(peer->second) && !inherited.contains(inode)) {
            ::shutdown(descriptor, SHUT_RDWR);
        }
    }
}

// While it lives, writing to a connection that was shut down fails with EPIPE rather than ending the process.
class BrokenConnectionsTolerated {
public:
    BrokenConnectionsTolerated() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &m_previous);
    }
    ~BrokenConnectionsTolerated() { sigaction(SIGPIPE, &m_previous, nullptr); }
    BrokenConnectionsTolerated(const BrokenConnectionsTolerated&) = delete;
    BrokenConnectionsTolerated& operator=(const BrokenConnectionsTolerated&) = delete;

private:
    struct sigaction m_previous {};
};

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

std::unordered_set<ino_t> sockets_of_this_process() {
    std::unordered_set<ino_t> sockets;
    for (const auto& [descriptor, inode] : sockets_held_by("self")) {
        sockets.insert(inode);
    }
    return sockets;
}

void end_tied_child_processes(const TiedChildren& tied, const std::unordered_set<ino_t>& inherited) {
    if (!tied.tied) {
        return;
    }
    const BrokenConnectionsTolerated tolerated;
    auto children = open_children();
    std::erase_if(children, [&](const Child& child) { return !tied.tied(child.pid); });
    shut_down_connections_to(children, inherited);
    children = reap_until(std::move(children), Clock::now() + tied.grace);
    signal_all(children, SIGKILL);
    reap_until(std::move(children), Clock::now() + killed_within);
}

void end_child_processes(std::chrono::milliseconds grace, const TiedChildren& tied,
                         const std::unordered_set<ino_t>& inherited) {
    end_tied_child_processes(tied, inherited);
    const BrokenConnectionsTolerated tolerated;
    auto children = open_children();
    shut_down_connections_to(children, inherited);
    for (const auto& child : children) {
        if (tied.tied && tied.tied(child.pid)) {
            send_signal(child.handle, SIGKILL); // started since, or still held by a system call
        } else if (!child.holds_termination) {
            send_signal(child.handle, SIGTERM);
        }
    }
    children = reap_until(std::move(children), Clock::now() + grace);
    signal_all(children, SIGKILL);
    reap_until(std::move(children), Clock::now() + grace);
}

} // namespace trellis
