/*
 * Builds the framework's built-in extensions in a fixed order: the window, webview and
 * media-permission facilities bound to the host, then app information and paths taken from the
 * application's configuration, then menus, images and resources sharing one ResourceTable. The
 * caller owns the returned list.
 */
#include "framework/gtk/builtin_facilities.hpp"

#include "framework/facilities/app_extension.hpp"
#include "framework/facilities/image_extension.hpp"
#include "framework/facilities/menu_extension.hpp"
#include "framework/facilities/path_extension.hpp"
#include "framework/facilities/resources_extension.hpp"
#include "framework/glib/main_thread.hpp"
#include "framework/gtk/facility_host.hpp"
#include "framework/gtk/media_permission_facility.hpp"
#include "framework/gtk/menu_presenter.hpp"
#include "framework/gtk/webview_facility.hpp"
#include "framework/gtk/window_facility.hpp"
#include "framework/image_codecs/image_decoding.hpp"

namespace trellis::gtk {

std::vector<std::unique_ptr<Extension>> make_builtin_facilities(FacilityHost& host) {
    std::vector<std::unique_ptr<Extension>> facilities;
    facilities.push_back(make_window_facility(host));
    facilities.push_back(make_webview_facility(host));
    facilities.push_back(make_media_permission_facility(host));
    const auto& context = host.context();
    // Without a configured product name, the package name is shown as the app's name.
    facilities.push_back(make_app_extension(AppInfo{
        .name = context.config.product_name.value_or(context.package.name),
        .identifier = context.config.identifier,
        .version = context.package.version.to_string(),
    }));
    facilities.push_back(make_path_extension(context.config.identifier));
    // Menus and images share one table, so that a menu item can take an image as its icon.
    auto resources = std::make_shared<ResourceTable>();
    // The menu presenter is bound to the host, through which menu activations reach the
    // application.
    facilities.push_back(make_menu_extension(resources, std::make_unique<GtkMenuPresenter>(host)));
    // Images get the shared table, the image decoder and the main-thread poster to hand results
    // back on the UI thread.
    facilities.push_back(make_image_extension(resources, decode_image, glib::post_to_main_thread));
    facilities.push_back(make_resources_extension(resources));
    return facilities;
}

} // namespace trellis::gtk
