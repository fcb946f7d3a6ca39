#include "framework/gtk/cookie_store.hpp"

#include <filesystem>
#include <string>

#include "framework/glib/private_file.hpp"
#include "framework/runtime/error_line.hpp"

namespace trellis::gtk {

void keep_cookies(WebKitWebContext* context) {
    // The engine keeps the pages' storage for a context of its default data manager in a folder named after
    // the program in the user's data folder; the data already there stays where it is.
    const char* program = g_get_prgname();
    if (program == nullptr || *program == '\0') {
        write_error_line("[trellis] cookies will not be kept: the program has no name");
        return;
    }
    const auto file =
        glib::prepare_private_file(std::filesystem::path{g_get_user_data_dir()} / program, "cookies.sqlite");
    if (!file) {
        write_error_line("[trellis] cookies will not be kept: " + file.error());
        return;
    }
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
                                                 file->c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

} // namespace trellis::gtk
