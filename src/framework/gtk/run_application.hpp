#pragma once

#include <filesystem>

#include "framework/glib/exit_signals.hpp"
#include "framework/runtime/application_parts.hpp"
#include "framework/settings/application_context.hpp"

namespace trellis::gtk {

// Runs an application on GTK and WebKitGTK: starts the toolkit, initialises the extensions (the first failure
// ends start-up: exit code 101), creates the configured windows in list order once the event loop runs (only
// the visible ones shown), runs the setup hook, and returns the exit code once the application ends: when its
// last window is gone or a facility asked to exit, and its web processes have passed on what they held
// (within half a second; a hung one is killed). A restart request starts `executable` (the path the program
// was installed at, see installed_executable) again with the same arguments instead of returning, and leaves
// none of this image's child processes or descriptors behind. The signals of `exit_signals` end it as an exit
// request does, a restart included until the new image starts. Main thread only; call once.
int run_application(ApplicationContext context, ApplicationParts parts, int argc, char** argv,
                    const std::filesystem::path& executable, glib::ExitSignalWatch& exit_signals);

} // namespace trellis::gtk
