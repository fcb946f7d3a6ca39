#include "framework/gtk/webview_facility.hpp"

#include <chrono>

#include "framework/facilities/window_arguments.hpp"
#include "framework/facilities/window_geometry.hpp"
#include "framework/glib/gobject_ptr.hpp"
#include "framework/glib/main_thread.hpp"
#include "framework/gtk/facility_host.hpp"
#include "framework/gtk/print_jobs.hpp"
#include "framework/gtk/window_creation.hpp"
#include "framework/runtime/command_args.hpp"

namespace trellis::gtk {
namespace {

// A print of 3000 pages ends within about a second here; an exit that took much longer would look hung.
constexpr std::chrono::seconds print_at_exit_bound{5};

constexpr std::string_view devtools_refused = "the developer tools are only available in development builds";

// Where the webview stands in its window and how large it is, in logical pixels. Before the window is first
// shown the webview has no allocation: it will fill the window.
Rect webview_bounds(const AppWindow& window) {
    auto* view = GTK_WIDGET(window.web_view());
    if (!gtk_widget_get_realized(view)) {
        const auto size = window.size();
        return Rect{0, 0, static_cast<double>(size.width), static_cast<double>(size.height)};
    }
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(view, GTK_WIDGET(window.native_window()), 0, 0, &x, &y);
    return Rect{static_cast<double>(x), static_cast<double>(y),
                static_cast<double>(gtk_widget_get_allocated_width(view)),
                static_cast<double>(gtk_widget_get_allocated_height(view))};
}

void toggle_devtools(WebKitWebView* view) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
    auto* inspector = webkit_web_view_get_inspector(view);
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
        webkit_web_inspector_close(inspector);
    } else {
        webkit_web_inspector_show(inspector);
    }
}

class WebviewFacility final : public Extension {
public:
    explicit WebviewFacility(FacilityHost& host) : m_host{host} {}

    std::string_view name() const override { return "webview"; }

    bool handle_command(std::string_view command, InvokeCall& call) override {
        if (command == "get_all_webviews") {
            auto webviews = nlohmann::json::array();
            for (const auto& label : m_host.window_labels()) {
                webviews.push_back({{"label", label}, {"windowLabel", label}});
            }
            std::move(call).resolve(std::move(webviews));
            return true;
        }
        if (command == "create_webview_window") {
            std::move(call).answer(open_requested_window(m_host, call));
            return true;
        }
        if (command != "webview_size" && command != "webview_position" && command != "print" &&
            command != "internal_toggle_devtools") {
            return false;
        }
        const auto window = target(call);
        if (!window) {
            std::move(call).reject(window.error());
            return true;
        }
        if (command == "print") {
            print(*window, std::move(call));
        } else if (command == "internal_toggle_devtools") {
            if (m_host.context().frontend_source != FrontendSource::development) {
                std::move(call).reject(std::string{devtools_refused});
                return true;
            }
            toggle_devtools((*window)->web_view());
            std::move(call).resolve(nullptr);
        } else {
            answer_geometry(command, **window, call);
        }
        return true;
    }

private:
    // The webview a command acts on: "label", else the caller's own.
    std::expected<std::shared_ptr<AppWindow>, std::string> target(const InvokeCall& call) const {
        const auto label = target_label(call);
        if (!label) {
            return std::unexpected{label.error()};
        }
        auto window = m_host.app_window(*label);
        if (!window || window->is_destroyed()) {
            return std::unexpected{"unknown webview: " + *label};
        }
        return window;
    }

    static void answer_geometry(std::string_view command, const AppWindow& window, InvokeCall& call) {
        const auto unit = read_unit(CommandArgs{call});
        if (!unit) {
            std::move(call).reject(unit.error());
            return;
        }
        const auto bounds = webview_bounds(window);
        const auto scale = window.scale_factor();
        std::move(call).resolve(command == "webview_size"
                                    ? size_json(bounds.width, bounds.height, *unit, scale)
                                    : position_json(bounds.x, bounds.y, *unit, scale));
    }

    // The print dialog runs its own loop until the user closes it: run it from the main loop, not inside the
    // bridge's request.
    void print(const std::shared_ptr<AppWindow>& window, InvokeCall call) {
        glib::post_to_main_loop([weak = std::weak_ptr<AppWindow>{window}, printing = m_printing,
                                 call = std::move(call)]() mutable {
            // Held until the dialog has returned: a window that closes meanwhile loses its widgets, not the
            // objects the print operation still uses.
            const auto window = weak.lock();
            if (!window || window->is_destroyed()) {
                std::move(call).reject("the window closed before it could print");
                return;
            }
            printing->print(*window, std::move(call));
        });
    }

    // The exit's loop would wait for an open print dialog's own loop: the dialog is cancelled instead.
    void on_exit_requested() override { m_printing->end_dialogs(); }

    // A window closing cancels its dialogs as the user's cancel does; its prints already running go on.
    void on_window_closing(const AppHandle& /*app*/, Window& window) override {
        if (const auto closing = m_host.app_window(window.label())) {
            m_printing->release_window(*closing);
        }
    }

    // The windows are destroyed after the exit hooks: the prints running keep their pages past them.
    void on_exit(const AppHandle& /*app*/) override {
        for (const auto& label : m_host.window_labels()) {
            if (const auto window = m_host.app_window(label)) {
                m_printing->release_window(*window);
            }
        }
    }

    // A print the user started before the exit is still printed, unless it takes too long for an exit.
    void on_windows_gone() override { m_printing->finish(print_at_exit_bound); }

    FacilityHost& m_host;
    // Shared with the print tasks, which can outlive the facility in the loop's queue.
    std::shared_ptr<PrintJobs> m_printing = std::make_shared<PrintJobs>();
};

} // namespace

std::unique_ptr<Extension> make_webview_facility(FacilityHost& host) {
    return std::make_unique<WebviewFacility>(host);
}

} // namespace trellis::gtk
