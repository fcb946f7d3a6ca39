#include "framework/gtk/web_process_tie.hpp"

#include "framework/runtime/error_line.hpp"
#include "framework/runtime/private_folder.hpp"

namespace trellis::gtk {

std::filesystem::path web_process_module_folder(const std::filesystem::path& executable) {
    return executable.parent_path() / "trellis-web-process";
}

void tie_web_processes_to_this_process(WebKitWebContext* context,
                                       const std::filesystem::path& module_folder) {
    // The engine runs every module in the folder.
    if (const auto checked = check_private_folder(module_folder); !checked) {
        write_error_line("[trellis] the web processes will not end with the shell: " +
                         module_folder.string() + ": " + checked.error());
        return;
    }
    webkit_web_context_set_web_extensions_directory(context, module_folder.c_str());
}

} // namespace trellis::gtk
