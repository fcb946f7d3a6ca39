#include "framework/gtk/run_application.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtk/gtk.h>

#include "framework/gtk/application.hpp"
#include "framework/gtk/web_process_tie.hpp"
#include "framework/runtime/child_processes.hpp"
#include "framework/runtime/error_line.hpp"
#include "framework/runtime/process_restart.hpp"

namespace trellis::gtk {
namespace {

constexpr int startup_failure_exit_code = 101;

int fail_to_start(const std::string& reason) {
    write_error_line("[trellis] error while running application: " + reason);
    return startup_failure_exit_code;
}

// The engine's processes end within a fraction of a second once their connections close, the one that keeps
// the pages' storage once it has written it; a hung or stopped one is not waited for long.
constexpr std::chrono::milliseconds child_grace{2000};

// How long the web processes are given to pass on what they still hold (a page's last write to its storage,
// which a busy machine may hold up for some tenths of a second) and end, before the rest is ended: the time a
// hung page adds to an exit.
constexpr std::chrono::milliseconds web_process_grace{500};

TiedChildren web_processes(const std::optional<glib::ModuleFolder>& module_folder) {
    return {[&](pid_t pid) { return module_folder && loaded_web_process_module(pid, module_folder->path()); },
            web_process_grace};
}

// Replaces this process with a fresh start of the installed executable; returns only when it ends instead.
int restart(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
            const glib::ExitSignalWatch& exit_signals, std::optional<glib::ModuleFolder>& module_folder,
            const std::unordered_set<ino_t>& inherited_sockets) {
    // The new image would know nothing of this one's processes, and what they hold (the pages' storage) must
    // reach the disk first. Ending them can take a while, in which the desktop may end the session: the shell
    // then only ends.
    end_child_processes(child_grace, web_processes(module_folder), inherited_sockets);
    module_folder.reset(); // the exec would leave it behind; the new image writes its own
    if (exit_signals.signal_held()) {
        return 0;
    }
    write_error_line("[trellis] restart failed: " + exec_fresh_image(executable, arguments));
    return 1;
}

} // namespace

int run_application(ApplicationContext context, ApplicationParts parts, int argc, char** argv,
                    const std::filesystem::path& executable, glib::ExitSignalWatch& exit_signals) {
    // The toolkit removes its own options from argv: a restart gets the arguments as they were given.
    const std::vector<std::string> arguments(argv, argv + argc);
    // Before the toolkit and the engine open any.
    const auto inherited_sockets = sockets_of_this_process();
    if (!gtk_init_check(&argc, &argv)) {
        return fail_to_start("cannot open the display");
    }
    std::optional<glib::ModuleFolder> module_folder;
    if (auto written = write_web_process_module()) {
        module_folder = std::move(*written);
    } else {
        write_error_line("[trellis] the web processes will not end with the shell: " + written.error());
    }
    auto application = Application::create(std::move(context), std::move(parts),
                                           module_folder ? module_folder->path() : std::filesystem::path{});
    if (!application) {
        return fail_to_start(application.error());
    }
    const auto exit_code = (*application)->run(exit_signals);
    if (!exit_code) {
        return fail_to_start(exit_code.error());
    }
    if ((*application)->restart_requested()) {
        return restart(executable, arguments, exit_signals, module_folder, inherited_sockets);
    }
    // This process's end would kill them before they have passed on what they hold. The engine's other
    // processes end by themselves once this one is gone, having written it.
    end_tied_child_processes(web_processes(module_folder), inherited_sockets);
    return *exit_code;
}

} // namespace trellis::gtk
