#pragma once

#include <optional>
#include <vector>

#include <gtk/gtk.h>

#include "framework/facilities/window_geometry.hpp"

namespace trellis::gtk {

// The desktop's monitors as GDK reports them, in logical pixels.
std::vector<MonitorInfo> all_monitors(GdkDisplay* display);
std::optional<MonitorInfo> primary_monitor_of(GdkDisplay* display);

// The monitor that holds most of the window (or its position, before it is first shown).
std::optional<MonitorInfo> monitor_of(GtkWindow* window);

} // namespace trellis::gtk
