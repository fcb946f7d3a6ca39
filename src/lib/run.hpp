#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "framework/glib/exit_signals.hpp"
#include "framework/runtime/application_parts.hpp"

namespace varnu {

// The shell as the application runs it: its extensions in order (the deep links read `arguments`, the
// updater replaces `installed_executable`), the setup hook, the menu-event handler, the command dispatcher
// and the exit hook.
trellis::ApplicationParts shell_parts(const std::vector<std::string>& arguments,
                                      const std::filesystem::path& installed_executable);

// Assembles the shell, builds the compiled configuration on its own thread and runs the application until it
// ends, the signals of `exit_signals` ending it as its own exit does. Answers the process's exit code.
int run(int argc, char** argv, trellis::glib::ExitSignalWatch& exit_signals);

} // namespace varnu
