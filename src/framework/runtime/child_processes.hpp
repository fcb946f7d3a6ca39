#pragma once

#include <chrono>
#include <functional>
#include <sys/types.h>
#include <unordered_set>

namespace trellis {

// The children that this process's own end kills at once (the engine's web processes, tied to it): `tied`
// tells them. Once their connections to this process are shut down they are given `grace` to end by
// themselves, as one that is not hung does, having passed on what it still held (a page's last write to its
// storage goes to another child, which keeps it); one still there then is killed.
struct TiedChildren {
    std::function<bool(pid_t)> tied;
    std::chrono::milliseconds grace{0};
};

// Ends this process's children and reaps them, those that have already ended included. The tied ones go
// first (end_tied_child_processes), so that what they pass on reaches the others before those are cut off.
// Then this process's end of each connection to the others is shut down, as its own end would close them: the
// engine's processes then write what they hold and end by themselves. Those that take SIGTERM are asked to
// end as well. One still there after `grace` (hung, or stopped) is killed (SIGKILL), and the wait for that
// ends after `grace` again. For an image that is about to be replaced: the next one knows nothing of them, so
// a child it does not end would run on, and one that ends would never be reaped.
//
// The sockets of `inherited` (see sockets_of_this_process) are never shut down: a connection this process
// inherited may be shared with others, and shutting it down would cut it for them too.
void end_child_processes(std::chrono::milliseconds grace, const TiedChildren& tied = {},
                         const std::unordered_set<ino_t>& inherited = {});

// Ends and reaps the children that `tied` tells, as end_child_processes does first; the others are left as
// they are. For a process about to end, whose end would kill the tied ones before they have passed on what
// they hold.
void end_tied_child_processes(const TiedChildren& tied, const std::unordered_set<ino_t>& inherited = {});

// The inode numbers of the sockets this process holds: at its start, those it inherited.
[[nodiscard]] std::unordered_set<ino_t> sockets_of_this_process();

} // namespace trellis
