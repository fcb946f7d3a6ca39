#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/runtime/window.hpp"
#include "framework/settings/window_definition.hpp"

namespace trellis {

// The pixels a page means: logical (the desktop's coordinates before scaling, the default) or physical
// (device pixels: logical times the scale factor).
enum class PixelUnit { logical, physical };

// Window sizes run from 1 to this, positions from its negative to it: beyond, X11's 16-bit coordinates
// wrap and GTK misbehaves.
inline constexpr double max_window_extent = 32768;

// The longest side of a window that the toolkit can draw, in logical pixels: its native windows stop at
// 32767 device pixels, and a larger one shows nothing at all.
int max_drawable_extent(double scale_factor);

// A rectangle in logical pixels.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool contains(double point_x, double point_y) const;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct MonitorInfo {
    std::optional<std::string> name;
    Rect bounds;
    Rect work_area; // the bounds without panels and docks
    double scale_factor = 1;
};

double to_unit(double logical, PixelUnit unit, double scale_factor);
double to_logical(double value, PixelUnit unit, double scale_factor);

// {"width", "height"} and {"x", "y"} in whole pixels of `unit`.
nlohmann::json size_json(double width, double height, PixelUnit unit, double scale_factor);
nlohmann::json position_json(double x, double y, PixelUnit unit, double scale_factor);

// {"name", "position", "size", "workArea": {"position", "size"}, "scaleFactor"}; physical values use the
// monitor's own scale factor.
nlohmann::json monitor_json(const MonitorInfo& monitor, PixelUnit unit);

// The first monitor whose bounds hold the point (logical pixels), if any.
std::optional<MonitorInfo> monitor_containing(std::span<const MonitorInfo> monitors, double x, double y);

// Where a window belongs on the desktop and how large it may be there.
struct DesktopFit {
    Size size; // the window's size, no larger than `work_area`
    Area work_area;
    bool on_screen = false; // `work_area` holds part of the window
};

// The window (logical pixels) fitted to the work area of the monitor that holds most of it, or of the first
// of `work_areas` (the primary monitor's) when none holds any of it; nothing when the desktop names no work
// area.
std::optional<DesktopFit> fit_on_desktop(const Area& window, std::span<const Area> work_areas);

// The size a window standing at `window` (logical pixels) may take when it asks for `requested`: no larger
// than the work area that fit_on_desktop chooses for the window as it stands now; nothing when the desktop
// names no work area.
std::optional<Size> fit_size_on_desktop(const Area& window, Size requested, std::span<const Area> work_areas);

// Where a window of the given outer size stands centred in `area` (never left of or above it).
Position centered_in(const Rect& area, double outer_width, double outer_height);

// The theme the desktop asks for: a dark variant preferred, or a theme named like "Adwaita-dark" or
// "Adwaita:dark".
Theme theme_of(std::string_view theme_name, bool prefer_dark);

} // namespace trellis
