#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/app_handle.hpp"
#include "framework/runtime/extension.hpp"
#include "framework/runtime/invoke_call.hpp"

namespace trellis {

struct ApplicationContext;

using SetupHook = std::function<void(const AppHandle& app)>;
using MenuEventHandler = std::function<void(const AppHandle& app, std::string_view item_id)>;
using ExitHook = std::function<void(const AppHandle& app)>;

// What an application is made of before it runs. The framework's own facilities ("event", ...) come first;
// the extensions registered here follow in registration order.
struct ApplicationParts {
    std::vector<std::unique_ptr<Extension>> extensions;
    SetupHook setup;
    MenuEventHandler menu_event_handler;
    InvokeHandler invoke_handler;
    ExitHook exit_hook;
    // Hosts whose links a page follows itself; a click on a link to any other http(s) host is cancelled in
    // the page and put to the navigation hooks instead. Empty: the pages cancel no link clicks.
    std::vector<std::string> page_link_hosts;
};

// Assembles and runs an application:
//
//     return trellis::Builder{}
//         .extension(make_shell_extension())
//         .setup([](const trellis::AppHandle& app) { ... })
//         .invoke_handler(handle_command)
//         .run(std::move(context), argc, argv);
class Builder {
public:
    // Registered in order, initialised in that order with their entry of the facility settings.
    Builder& extension(std::unique_ptr<Extension> extension);
    // Runs once, after the configured windows exist.
    Builder& setup(SetupHook hook);
    Builder& on_menu_event(MenuEventHandler handler);
    // Receives every call whose name does not begin with "plugin:", from local pages only.
    Builder& invoke_handler(InvokeHandler handler);
    // Runs once on the main thread as the application ends, before the extensions' exit hooks, while its
    // windows still exist (a restart included).
    Builder& on_exit(ExitHook hook);
    Builder& page_link_hosts(std::vector<std::string> hosts);

    // Starts the toolkit, initialises the extensions (the first failure ends start-up: exit code 101),
    // creates the configured windows in list order once the event loop runs (only the visible ones shown),
    // runs the setup hook, and returns the exit code once the application ends: when its last window is gone
    // or a facility asked to exit. A restart request starts the executable again with the same arguments
    // instead of returning. Main thread only; call once.
    int run(ApplicationContext context, int argc, char** argv);

private:
    ApplicationParts m_parts;
};

} // namespace trellis
