#pragma once

#include <chrono>
#include <functional>
#include <sys/types.h>

namespace trellis {

// Ends this process's children and reaps them, those that have already ended included. First this process's
// end of each connection to them is shut down, as its own end would close them: the engine's processes then
// write what they hold and end by themselves. Those that take SIGTERM are asked to end as well. One still
// there after `grace` (hung, or stopped) is killed (SIGKILL), and the wait for that ends after `grace` again.
// For an image that is about to be replaced: the next one knows nothing of them, so a child it does not end
// would run on, and one that ends would never be reaped.
//
// `ends_with_this_process` tells a child that this process's own end would kill at once (the engine's web
// processes, tied to it): it is killed as soon as its connections are shut down, as at that end.
void end_child_processes(std::chrono::milliseconds grace,
                         const std::function<bool(pid_t)>& ends_with_this_process = {});

} // namespace trellis
