#include "framework/gtk/web_process_tie.hpp"

#include <fstream>
#include <span>
#include <string>
#include <string_view>

namespace trellis::gtk {

// The module's bytes, embedded at build time.
extern const std::span<const unsigned char> web_process_module;

namespace {

constexpr std::string_view folder_prefix = "trellis-web-process";
constexpr std::string_view module_name = "web-process-tie.so";

} // namespace

std::expected<glib::ModuleFolder, std::string> write_web_process_module() {
    const auto places = glib::module_folder_places();
    // Those of shells killed outright would otherwise pile up, for good outside the runtime folder.
    glib::remove_abandoned_module_folders(places, folder_prefix, module_name);
    return glib::ModuleFolder::create(places, folder_prefix, module_name, web_process_module);
}

void tie_web_processes_to_this_process(WebKitWebContext* context,
                                       const std::filesystem::path& module_folder) {
    webkit_web_context_set_web_extensions_directory(context, module_folder.c_str());
}

bool loaded_web_process_module(pid_t pid, const std::filesystem::path& module_folder) {
    // Its map of loaded files names the module's path.
    const auto folder = module_folder.string() + "/";
    std::ifstream maps{"/proc/" + std::to_string(pid) + "/maps"};
    for (std::string line; std::getline(maps, line);) {
        if (line.find(folder) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace trellis::gtk
