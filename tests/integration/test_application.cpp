/*
 * Runs application parts on GTK for integration tests, with a timer that forces an end so a
 * stalled test fails instead of hanging. `run_test_application` wraps the caller's setup. The
 * wrapper stores a weak handle, arms a GLib timeout with that handle's address as user data, then
 * runs the original setup. If the application is still alive when the timer fires, it is asked to
 * exit with code 3. After the run, the timer is removed by its user data.
 */
#include "test_application.hpp"

#include <utility>

#include <glib.h>

#include "config/compiled_context.hpp"
#include "framework/gtk/run_application.hpp"
#include "framework/runtime/installed_executable.hpp"

namespace trellis::testing {
namespace {

constexpr int gave_up_exit_code = 3;

// Returning `G_SOURCE_REMOVE` makes the timer fire at most once. When the weak handle no longer
// locks, the application is already gone and nothing is requested.
gboolean give_up(gpointer weak_app) {
    if (const auto app = static_cast<WeakAppHandle*>(weak_app)->lock()) {
        app->request_exit(gave_up_exit_code);
    }
    return G_SOURCE_REMOVE;
}

} // namespace

ApplicationContext context_served_from(const std::string& origin) {
    auto context = varnu::config::generated_context();
    context.frontend_source = FrontendSource::production;
    context.config.build.frontend = Url::parse(origin + "/").value();
    return context;
}

int run_test_application(ApplicationContext context, ApplicationParts parts,
                         std::chrono::seconds give_up_after) {
    // Weak: the application is to be released as it ends, not by the test.
    WeakAppHandle app;
    // `app` is captured by reference and its address is the timer's user data. Both stay valid
    // because the timer is removed before this function returns.
    parts.setup = [&app, give_up_after, setup = std::move(parts.setup)](const AppHandle& handle) {
        app = handle.weak();
        g_timeout_add_seconds(static_cast<guint>(give_up_after.count()), give_up, &app);
        // The caller's setup may be empty. The timer is armed either way.
        if (setup) {
            setup(handle);
        }
    };
    // A writable array, because argv must be made of `char*`.
    char program[] = "trellis_integration_test";
    char* argv[] = {program, nullptr};
    glib::ExitSignalWatch exit_signals;
    const int exit_code = gtk::run_application(std::move(context), std::move(parts), 1, argv,
                                               installed_executable(), exit_signals);
    g_source_remove_by_user_data(&app); // the give-up timer, unless it fired
    return exit_code;
}

} // namespace trellis::testing
