#pragma once

#include <functional>

namespace trellis::glib {

// Runs `task` on the main thread: at once when called from the running main loop's thread, otherwise
// queued for the main loop. GLib owns the task until it has run; a task still queued when the loop ends for
// good is destroyed unrun.
[[trellis::any_thread]] void post_to_main_thread(std::move_only_function<void()> task);

// Runs `task` from the main loop later, even when called on the main thread (for work that must not run
// inside the current signal emission).
void post_to_main_loop(std::move_only_function<void()> task);

// Runs `task` from the main loop once it has nothing more urgent to do: after the events already waiting.
void post_when_idle(std::move_only_function<void()> task);

// Runs what other threads have posted so far (used at exit, once the loop no longer runs).
void drain_main_thread_tasks();

} // namespace trellis::glib
