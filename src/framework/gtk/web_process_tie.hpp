#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include <webkit2/webkit2.h>

#include "framework/glib/module_folder.hpp"

namespace trellis::gtk {

// The module that has the engine's web processes end with this process (tie_web_processes_to_this_process),
// written out into a new folder of this user's alone, in the user's runtime folder where it can. It travels
// inside the executable, and an update brings it along; written out because the engine loads modules from a
// folder only. Removed with the folder object; the folders of shells that ended without removing theirs go
// first. An error text when it cannot be written.
[[nodiscard]] std::expected<glib::ModuleFolder, std::string> write_web_process_module();

// Has every web process of `context` end with this process, however it ends (killed outright included),
// through the module in `module_folder`, which the engine loads into each one as it starts. They inherit the
// exit signals held, so that a signal to the whole process group cannot end one while it starts; a page's
// hung script would otherwise keep its process running, immune to an ordinary kill, once the shell is gone.
// Call before the context's first web view loads.
void tie_web_processes_to_this_process(WebKitWebContext* context, const std::filesystem::path& module_folder);

// Whether process `pid` loaded the module in `module_folder`: a web process that ends with this one.
[[nodiscard]] bool loaded_web_process_module(pid_t pid, const std::filesystem::path& module_folder);

} // namespace trellis::gtk
