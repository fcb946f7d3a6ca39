/*
 * Stateless helpers for window geometry: converting between logical and physical pixels, and
 * building JSON for sizes, positions and monitors. They also choose a monitor or work area for a
 * window, centre it, and read the desktop theme. The JSON helpers convert units first and round to
 * whole pixels only at the end.
 */
#include "framework/facilities/window_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace trellis {
namespace {

std::int64_t whole(double value) {
    // llround rounds halves away from zero: 2.5 gives 3, −2.5 gives −3.
    return static_cast<std::int64_t>(std::llround(value));
}

std::int64_t overlap(std::int64_t start, std::int64_t length, std::int64_t area_start,
                     std::int64_t area_length) {
    // The length shared by two spans, clamped at 0 when they are apart. For example, start 0,
    // length 100 against area start 50, length 100 gives min(100, 150) − max(0, 50) = 50.
    return std::max<std::int64_t>(0, std::min(start + length, area_start + area_length) -
                                         std::max(start, area_start));
}

std::int64_t shared_pixels(const Area& window, const Area& area) {
    // Area of the intersection; it is 0 when the rectangles miss on either axis.
    return overlap(window.origin.x, window.size.width, area.origin.x, area.size.width) *
           overlap(window.origin.y, window.size.height, area.origin.y, area.size.height);
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

bool Rect::contains(double point_x, double point_y) const {
    // Half-open: the left and top edges belong to the rect, the right and bottom do not. A point
    // on the edge two adjacent monitors share therefore falls in only one of them.
    return point_x >= x && point_x < x + width && point_y >= y && point_y < y + height;
}

int max_drawable_extent(double scale_factor) {
    constexpr double device_limit = 32767;
    // Scale factors below 1 count as 1, so the result never exceeds 32767; at scale 2 it is
    // floor(16383.5) = 16383.
    return static_cast<int>(std::floor(device_limit / std::max(scale_factor, 1.0)));
}

double to_unit(double logical, PixelUnit unit, double scale_factor) {
    return unit == PixelUnit::physical ? logical * scale_factor : logical;
}

double to_logical(double value, PixelUnit unit, double scale_factor) {
    // A non-positive scale factor leaves the value as it is rather than dividing by it.
    return unit == PixelUnit::physical && scale_factor > 0 ? value / scale_factor : value;
}

nlohmann::json size_json(double width, double height, PixelUnit unit, double scale_factor) {
    return {{"width", whole(to_unit(width, unit, scale_factor))},
            {"height", whole(to_unit(height, unit, scale_factor))}};
}

nlohmann::json position_json(double x, double y, PixelUnit unit, double scale_factor) {
    return {{"x", whole(to_unit(x, unit, scale_factor))}, {"y", whole(to_unit(y, unit, scale_factor))}};
}

nlohmann::json monitor_json(const MonitorInfo& monitor, PixelUnit unit) {
    const auto scale = monitor.scale_factor;
    const auto& bounds = monitor.bounds;
    const auto& work = monitor.work_area;
    return {{"name", monitor.name ? nlohmann::json(*monitor.name) : nlohmann::json(nullptr)},
            {"position", position_json(bounds.x, bounds.y, unit, scale)},
            {"size", size_json(bounds.width, bounds.height, unit, scale)},
            {"workArea",
             {{"position", position_json(work.x, work.y, unit, scale)},
              {"size", size_json(work.width, work.height, unit, scale)}}},
            {"scaleFactor", scale}};
}

std::optional<MonitorInfo> monitor_containing(std::span<const MonitorInfo> monitors, double x, double y) {
    const auto found = std::ranges::find_if(
        monitors, [&](const MonitorInfo& monitor) { return monitor.bounds.contains(x, y); });
    return found == monitors.end() ? std::nullopt : std::optional{*found};
}

std::optional<DesktopFit> fit_on_desktop(const Area& window, std::span<const Area> work_areas) {
    if (work_areas.empty()) {
        return std::nullopt;
    }
    // max_element keeps the first of equal maxima, so ties go to the earlier work area.
    const auto best = std::ranges::max_element(work_areas, {},
                                               [&](const Area& area) { return shared_pixels(window, area); });
    const bool on_screen = shared_pixels(window, *best) > 0;
    const Area& area = on_screen ? *best : work_areas.front();
    return DesktopFit{
        Size{std::min(window.size.width, area.size.width), std::min(window.size.height, area.size.height)},
        area, on_screen};
}

std::optional<Size> fit_size_on_desktop(const Area& window, Size requested,
                                        std::span<const Area> work_areas) {
    const auto fit = fit_on_desktop(window, work_areas);
    if (!fit) {
        return std::nullopt;
    }
    // Clamps the requested size, not the current one, to the chosen area: asking for 3000×2000 on
    // a 1920×1040 area gives 1920×1040.
    return Size{std::min(requested.width, fit->work_area.size.width),
                std::min(requested.height, fit->work_area.size.height)};
}

Position centered_in(const Rect& area, double outer_width, double outer_height) {
    // The max with 0 pins a window larger than the area to the area's top-left corner instead of
    // pushing it off to the left or above.
    const auto x = area.x + std::max(0.0, (area.width - outer_width) / 2);
    const auto y = area.y + std::max(0.0, (area.height - outer_height) / 2);
    return Position{static_cast<std::int32_t>(std::lround(x)), static_cast<std::int32_t>(std::lround(y))};
}

Theme theme_of(std::string_view theme_name, bool prefer_dark) {
    // Either a preferred dark variant or a name suffix picks dark. The suffix test is
    // case-sensitive, so "Adwaita-Dark" alone gives light.
    const bool dark_variant = ends_with(theme_name, "-dark") || ends_with(theme_name, ":dark");
    return prefer_dark || dark_variant ? Theme::dark : Theme::light;
}

} // namespace trellis
