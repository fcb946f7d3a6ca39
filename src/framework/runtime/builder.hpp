#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/application_parts.hpp"

namespace trellis {

// Assembles an application for a back end to run:
//
//     trellis::Builder builder;
//     builder.extension(make_shell_extension())
//         .setup([](const trellis::AppHandle& app) { ... })
//         .invoke_handler(handle_command);
//     trellis::glib::ExitSignalWatch exit_signals;
//     ...
//     return trellis::gtk::run_application(std::move(context), std::move(builder).parts(), argc, argv,
//                                          exit_signals);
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

    // What was assembled, handed over once.
    [[nodiscard]] ApplicationParts parts() &&;

private:
    ApplicationParts m_parts;
};

} // namespace trellis
