#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/gtk/app_window.hpp"
#include "framework/settings/application_context.hpp"

namespace trellis::gtk {

// What the framework's own GTK facilities need of the application. Main thread only, except where marked
// any_thread.
class FacilityHost {
public:
    virtual ~FacilityHost() = default;
    // Null when no window has this label.
    virtual std::shared_ptr<AppWindow> app_window(std::string_view label) const = 0;
    // The labels of the windows that exist, in label order.
    virtual std::vector<std::string> window_labels() const = 0;
    // Opens a window at run time, as the configured ones are opened at start-up, unless the navigation hooks
    // refuse its page.
    [[nodiscard]] virtual std::expected<void, std::string>
    open_window(const WindowDefinition& definition) = 0;
    // Closes the window as the user's close does: the window-closing hooks see it go, and the last window
    // closing ends the application instead. Whether the window is on screen or not.
    virtual void close_window(std::string_view label) = 0;
    virtual const ApplicationContext& context() const = 0;
    [[trellis::any_thread]] virtual void request_exit(int code) = 0;
    // Hands the activation of a menu item to the application's menu-event handler (on the UI thread).
    [[trellis::any_thread]] virtual void dispatch_menu_event(std::string_view item_id) = 0;
    // For callbacks that may outlive the host (menu widgets): expires with it.
    virtual std::weak_ptr<FacilityHost> weak_host() = 0;
};

} // namespace trellis::gtk
