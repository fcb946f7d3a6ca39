#pragma once

#include <filesystem>

#include <webkit2/webkit2.h>

namespace trellis::gtk {

// The folder, beside the executable, that holds the module the engine loads into each of its web processes.
std::filesystem::path web_process_module_folder(const std::filesystem::path& executable);

// Has every web process of `context` end with this process, however it ends (killed outright included),
// through the module in `module_folder`, which the engine loads into each one as it starts. They inherit the
// exit signals held, so that a signal to the whole process group cannot end one while it starts; a page's
// hung script would otherwise keep its process running, immune to an ordinary kill, once the shell is gone.
// Call before the context's first web view loads.
void tie_web_processes_to_this_process(WebKitWebContext* context, const std::filesystem::path& module_folder);

} // namespace trellis::gtk
