/*
 * Assembles the shell from its parts. The commands are wired once into a shared, read-only
 * ShellCommands that both the invoke handler and the exit hook capture, so it lives as long as
 * either of them. The builder registers the extensions in order, then the setup, menu, invoke and
 * exit hooks, then the hosts whose page links stay in the shell. `run` builds the compiled context
 * on the configuration thread and hands it and the parts to the GTK runner, which answers the exit
 * code.
 */
#include "lib/run.hpp"

#include <memory>
#include <string>
#include <vector>

#include "config/compiled_context.hpp"
#include "framework/facilities/deep_link_extension.hpp"
#include "framework/facilities/process_extension.hpp"
#include "framework/facilities/window_state_extension.hpp"
#include "framework/gtk/run_application.hpp"
#include "framework/platform/desktop_facilities.hpp"
#include "framework/runtime/builder.hpp"
#include "framework/runtime/installed_executable.hpp"
#include "lib/configuration_thread.hpp"
#include "lib/help_links.hpp"
#include "lib/invoke_handler.hpp"
#include "lib/navigation_guard.hpp"
#include "lib/setup_app.hpp"
#include "lib/shell_command_wiring.hpp"
#include "recording_diagnostics/setup.hpp"

namespace varnu {

namespace {

// The "pill", "live-alert" and "live-call" windows are excluded from window-state saving. Every
// other window gets its size, position, maximized and fullscreen state restored.
trellis::WindowStateSettings window_state_settings() {
    using namespace trellis::window_state;
    return {.excluded_windows = {"pill", "live-alert", "live-call"},
            .restored = size | position | maximized | fullscreen};
}

} // namespace

trellis::ApplicationParts shell_parts(const std::vector<std::string>& arguments,
                                      const std::filesystem::path& installed_executable) {
    // Shared and const, so the two lambdas below hold one copy and neither can change it.
    auto commands = std::make_shared<const ShellCommands>(desktop_shell_commands());
    trellis::Builder builder;
    builder.extension(trellis::make_shell_extension())
        .extension(make_external_link_guard())
        .extension(trellis::make_deep_link_extension(arguments))
        .extension(trellis::make_updater_extension(installed_executable))
        .extension(trellis::make_process_extension())
        .extension(trellis::make_notification_extension("Varnu"))
        .extension(trellis::make_window_state_extension(window_state_settings()))
        .setup(setup_app)
        .on_menu_event([](const trellis::AppHandle& app, std::string_view item_id) {
            // Looked up at each menu event. A null opener is passed through to handle_menu_event
            // when none is registered.
            handle_menu_event(item_id, app.try_state<trellis::UrlOpener>().get());
        })
        .invoke_handler([commands](trellis::InvokeCall& call) { return invoke_handler(*commands, call); })
        .on_exit([commands](const trellis::AppHandle& app) {
            // At exit, audio capture is stopped first, then the diagnostics heartbeat watchdog.
            commands->stop_system_audio_capture_at_exit();
            recording_diagnostics::stop_heartbeat_watchdog(app);
        })
        .page_link_hosts(std::vector<std::string>(hosts_that_stay.begin(), hosts_that_stay.end()));
    // `parts()` is called on an rvalue, so it consumes the builder.
    return std::move(builder).parts();
}

int run(int argc, char** argv, trellis::glib::ExitSignalWatch& exit_signals) {
    // Before an update can replace it: the updater replaces the file at this path, and a restart starts it.
    const auto executable = trellis::installed_executable();
    // argv[0] is included, so the deep-link extension sees the full command line.
    auto parts = shell_parts(std::vector<std::string>(argv, argv + argc), executable);
    // A throw here ends the process with code 101 before any window exists.
    auto context = build_on_configuration_thread<trellis::ApplicationContext>(
        [] { return config::generated_context(); });
    return trellis::gtk::run_application(std::move(context), std::move(parts), argc, argv, executable,
                                         exit_signals);
}

} // namespace varnu
