#include "framework/gtk/web_process_tie.hpp"

#include <span>

namespace trellis::gtk {

// The module's bytes, embedded at build time.
extern const std::span<const unsigned char> web_process_module;

std::expected<glib::ModuleFolder, std::string> write_web_process_module() {
    return glib::ModuleFolder::create(glib::module_folder_places(), "trellis-web-process",
                                      "web-process-tie.so", web_process_module);
}

void tie_web_processes_to_this_process(WebKitWebContext* context,
                                       const std::filesystem::path& module_folder) {
    webkit_web_context_set_web_extensions_directory(context, module_folder.c_str());
}

} // namespace trellis::gtk
