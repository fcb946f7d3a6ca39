#pragma once

#include <chrono>

namespace trellis {

// Ends this process's children and reaps them, those that have already ended included: each is asked to end
// (SIGTERM), one still there after `grace` is killed (SIGKILL), and the wait for that ends after `grace`
// again. One that holds SIGTERM back (blocked), as the engine's processes do, is killed at once. For an image
// that is about to be replaced: the next one knows nothing of them, so a child it does not end would run on,
// and one that ends would never be reaped.
void end_child_processes(std::chrono::milliseconds grace);

} // namespace trellis
