#pragma once

#include <chrono>
#include <functional>
#include <sys/types.h>
#include <unordered_set>

namespace trellis {

// Ends this process's children and reaps them, those that have already ended included. First this process's
// end of each connection to them is shut down, as its own end would close them: the engine's processes then
// write what they hold and end by themselves. Those that take SIGTERM are asked to end as well. One still
// there after `grace` (hung, or stopped) is killed (SIGKILL), and the wait for that ends after `grace` again.
// For an image that is about to be replaced: the next one knows nothing of them, so a child it does not end
// would run on, and one that ends would never be reaped.
//
// `ends_with_this_process` tells a child that this process's own end would kill at once (the engine's web
// processes, tied to it): it is killed as soon as its connections are shut down, as at that end. The sockets
// of `inherited` (see sockets_of_this_process) are never shut down: a connection this process inherited may
// be shared with others, and shutting it down would cut it for them too.
void end_child_processes(std::chrono::milliseconds grace,
                         const std::function<bool(pid_t)>& ends_with_this_process = {},
                         const std::unordered_set<ino_t>& inherited = {});

// The inode numbers of the sockets this process holds: at its start, those it inherited.
[[nodiscard]] std::unordered_set<ino_t> sockets_of_this_process();

} // namespace trellis
