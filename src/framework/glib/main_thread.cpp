#include "framework/glib/main_thread.hpp"

#include <memory>

#include <glib.h>

namespace trellis::glib {
namespace {

using Task = std::move_only_function<void()>;

gboolean run_task(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) {
    delete static_cast<Task*>(data);
}

void post_at_priority(int priority, std::move_only_function<void()> task) {
    auto owned = std::make_unique<Task>(std::move(task));
    g_idle_add_full(priority, run_task, owned.release(), delete_task);
}

} // namespace

void post_to_main_loop(std::move_only_function<void()> task) {
    post_at_priority(G_PRIORITY_DEFAULT, std::move(task));
}

void post_when_idle(std::move_only_function<void()> task) {
    post_at_priority(G_PRIORITY_DEFAULT_IDLE, std::move(task));
}

void post_to_main_thread(std::move_only_function<void()> task) {
    // Not g_main_context_invoke: while no loop runs, it would let any thread acquire the context and run the
    // task right there, on a worker.
    if (g_main_context_is_owner(g_main_context_default())) {
        task();
        return;
    }
    post_to_main_loop(std::move(task));
}

void drain_main_thread_tasks() {
    // Bounded: the engine keeps timers of its own that would never let the context run dry.
    for (int round = 0; round < 1000 && g_main_context_iteration(nullptr, FALSE); ++round) {
    }
}

} // namespace trellis::glib
