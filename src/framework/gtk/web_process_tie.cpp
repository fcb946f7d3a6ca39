#include "framework/gtk/web_process_tie.hpp"

#include <unistd.h>

namespace trellis::gtk {

std::filesystem::path web_process_module_folder(const std::filesystem::path& executable) {
    return executable.parent_path() / "trellis-web-process";
}

void tie_web_processes_to_this_process(WebKitWebContext* context,
                                       const std::filesystem::path& module_folder) {
    webkit_web_context_set_web_extensions_directory(context, module_folder.c_str());
    // The module's check that this process has not already gone by the time it asks to follow it.
    webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_int32(::getpid()));
}

} // namespace trellis::gtk
