/*
 * Reports GDK monitors as MonitorInfo values: an optional model name, the full bounds, the work
 * area and the integer scale factor, all as doubles. It can list every monitor of a display, give
 * its primary one, or give the one a window is on.
 */
#include "framework/gtk/monitors.hpp"

namespace trellis::gtk {
namespace {

Rect to_rect(const GdkRectangle& rectangle) {
    return Rect{static_cast<double>(rectangle.x), static_cast<double>(rectangle.y),
                static_cast<double>(rectangle.width), static_cast<double>(rectangle.height)};
}

// A null monitor, as GDK gives when there is no primary, yields no value.
std::optional<MonitorInfo> describe(GdkMonitor* monitor) {
    if (monitor == nullptr) {
        return std::nullopt;
    }
    GdkRectangle bounds{};
    GdkRectangle work_area{};
    gdk_monitor_get_geometry(monitor, &bounds);
    gdk_monitor_get_workarea(monitor, &work_area);
    // On X11 the model is the output's name ("HDMI-1"); some displays have none.
    const char* model = gdk_monitor_get_model(monitor);
    return MonitorInfo{model != nullptr ? std::optional<std::string>{model} : std::nullopt, to_rect(bounds),
                       to_rect(work_area), static_cast<double>(gdk_monitor_get_scale_factor(monitor))};
}

} // namespace

// Null monitors are skipped, so the list can be shorter than the count GDK reports.
std::vector<MonitorInfo> all_monitors(GdkDisplay* display) {
    std::vector<MonitorInfo> monitors;
    const int count = gdk_display_get_n_monitors(display);
    for (int index = 0; index < count; ++index) {
        if (auto monitor = describe(gdk_display_get_monitor(display, index))) {
            monitors.push_back(std::move(*monitor));
        }
    }
    return monitors;
}

std::optional<MonitorInfo> primary_monitor_of(GdkDisplay* display) {
    return describe(gdk_display_get_primary_monitor(display));
}

// A realized window is matched by its GDK window. An unrealized one is matched by the point of its
// reported position.
std::optional<MonitorInfo> monitor_of(GtkWindow* window) {
    auto* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (auto* surface = gtk_widget_get_window(GTK_WIDGET(window))) {
        return describe(gdk_display_get_monitor_at_window(display, surface));
    }
    int x = 0;
    int y = 0;
    gtk_window_get_position(window, &x, &y);
    return describe(gdk_display_get_monitor_at_point(display, x, y));
}

} // namespace trellis::gtk
