/*
 * Registers the core:webview manifest, whose default group allows four of its eighteen commands.
 */
#include <string_view>

#include "config/context_sections.hpp"

namespace varnu::config {
namespace {

constexpr std::string_view webview_commands[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};
// Holds only the two queries webview_position and webview_size, the webview list and the devtools
// toggle.
constexpr std::string_view webview_group[] = {
    "allow-get-all-webviews",
    "allow-webview-position",
    "allow-webview-size",
    "allow-internal-toggle-devtools",
};

} // namespace

void add_webview_manifest(trellis::ManifestMap& manifests) {
    manifests.insert_or_assign("core:webview",
                               trellis::PermissionManifest::for_commands(webview_commands, webview_group));
}

} // namespace varnu::config
