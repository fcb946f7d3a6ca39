/*
 * Tests pure geometry helpers for window commands on plain values, with no window or runtime. The
 * helpers cover converting between logical and physical pixels by a scale factor, and writing
 * sizes, positions and monitors as JSON. They also find the monitor holding a point, fit a
 * requested size to the work area the window mostly stands on, centre a window within an area, and
 * decide between a light and a dark theme.
 */
#include <gtest/gtest.h>
#include <vector>

#include "framework/facilities/window_geometry.hpp"

namespace {

using trellis::MonitorInfo;
using trellis::PixelUnit;
using trellis::Rect;

// to_unit multiplies by the scale only for physical, and to_logical divides only for physical: 301
// / 2 = 150.5. size_json converts, then writes: 640 * 1.5 = 960 and 480 * 1.5 = 720.
TEST(WindowGeometry, PhysicalPixelsAreLogicalOnesTimesTheScale) {
    EXPECT_EQ(trellis::to_unit(100, PixelUnit::physical, 2), 200);
    EXPECT_EQ(trellis::to_unit(100, PixelUnit::logical, 2), 100);
    EXPECT_EQ(trellis::to_logical(301, PixelUnit::physical, 2), 150.5);
    EXPECT_EQ(trellis::to_logical(301, PixelUnit::logical, 2), 301);
    EXPECT_EQ(trellis::size_json(640, 480, PixelUnit::physical, 1.5),
              (nlohmann::json{{"width", 960}, {"height", 720}}));
    // Answers are whole pixels.
    EXPECT_EQ(trellis::position_json(10.4, -3.6, PixelUnit::logical, 1),
              (nlohmann::json{{"x", 10}, {"y", -4}}));
}

// Monitor rects are logical and are scaled by the monitor's own factor of 2. That turns x 1920
// into 3840, work-area y 30 into 60, and 1280x720 into 2560x1440. A missing name becomes JSON
// null.
TEST(WindowGeometry, MonitorsCarryTheirOwnScale) {
    const MonitorInfo monitor{"HDMI-1", Rect{1920, 0, 1280, 720}, Rect{1920, 30, 1280, 690}, 2};
    EXPECT_EQ(trellis::monitor_json(monitor, PixelUnit::physical), nlohmann::json::parse(R"({
        "name": "HDMI-1", "position": {"x": 3840, "y": 0}, "size": {"width": 2560, "height": 1440},
        "workArea": {"position": {"x": 3840, "y": 60}, "size": {"width": 2560, "height": 1380}},
        "scaleFactor": 2.0})"));
    const MonitorInfo unnamed{std::nullopt, Rect{0, 0, 800, 600}, Rect{0, 0, 800, 600}, 1};
    EXPECT_TRUE(trellis::monitor_json(unnamed, PixelUnit::logical)["name"].is_null());
}

// Monitor rects include their left and top edges but not the right and bottom ones. So x 1920
// belongs to right, while x 3200 (1920 + 1280) and y 1080 are outside. (2000, 1050) lies below
// right's height of 1024.
TEST(WindowGeometry, APointBelongsToTheMonitorHoldingIt) {
    const std::vector<MonitorInfo> monitors{
        {"left", Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1080}, 1},
        {"right", Rect{1920, 0, 1280, 1024}, Rect{1920, 0, 1280, 1024}, 1},
    };
    const std::vector<std::tuple<double, double, std::optional<std::string>>> cases{
        {0, 0, "left"},          {1919.5, 1079, "left"},    {1920, 0, "right"},         {3199, 1023, "right"},
        {3200, 0, std::nullopt}, {100, 1080, std::nullopt}, {2000, 1050, std::nullopt}, {-1, 5, std::nullopt},
    };
    for (const auto& [x, y, name] : cases) {
        const auto found = trellis::monitor_containing(monitors, x, y);
        EXPECT_EQ(found ? found->name : std::nullopt, name) << x << "," << y;
    }
}

// A window asking for a new size keeps the monitor it stands on: the one that holds most of it now, not the
// one that the requested size would reach further into.
TEST(WindowGeometry, ARequestedSizeIsFittedToTheMonitorHoldingTheWindowNow) {
    using trellis::Area;
    using trellis::Size;
    // Two work areas side by side; the first serves as the primary one. Each dimension is clamped
    // to the chosen area, so 1600 wide becomes 320 on the narrow area. A window at x 1500, 300
    // wide, has 100 on the wide area and 200 on the narrow, so the narrow area is chosen. Off
    // every area, the primary's 1600x1080 caps the size.
    const std::vector<Area> work_areas{{{0, 0}, {1600, 1080}}, {{1600, 0}, {320, 1080}}};
    const std::vector<std::tuple<Area, Size, Size>> cases{
        {{{1300, 100}, {300, 200}}, {1600, 900}, {1600, 900}}, // wholly on the wide one, reaching the narrow
        {{{100, 100}, {300, 200}}, {800, 600}, {800, 600}},
        {{{1650, 100}, {200, 200}}, {1600, 900}, {320, 900}},
        {{{1500, 0}, {300, 200}}, {1000, 500}, {320, 500}},    // mostly on the narrow one
        {{{5000, 0}, {100, 100}}, {3000, 3000}, {1600, 1080}}, // on no monitor: the primary one's
    };
    for (const auto& [window, requested, fitted] : cases) {
        EXPECT_EQ(trellis::fit_size_on_desktop(window, requested, work_areas), fitted)
            << window.origin.x << "," << window.origin.y << " asking " << requested.width << "x"
            << requested.height;
    }
    // With no work areas there is nothing to fit against, so the result is std::nullopt.
    EXPECT_EQ(trellis::fit_size_on_desktop({{0, 0}, {300, 200}}, {4000, 4000}, {}), std::nullopt);
}

// (1920 - 800) / 2 = 560 and 30 + (1050 - 600) / 2 = 255. For 801x601 the halves are 559.5 and
// 254.5, which still land on 560, 255.
TEST(WindowGeometry, CentringKeepsTheWindowInsideTheArea) {
    const Rect area{0, 30, 1920, 1050};
    EXPECT_EQ(trellis::centered_in(area, 800, 600), (trellis::Position{560, 255}));
    EXPECT_EQ(trellis::centered_in(area, 801, 601), (trellis::Position{560, 255}));
    // Larger than the area: its top-left corner stays on the area.
    EXPECT_EQ(trellis::centered_in(area, 4000, 3000), (trellis::Position{0, 30}));
    EXPECT_EQ(trellis::centered_in(Rect{1920, 0, 1280, 1024}, 1280, 1024), (trellis::Position{1920, 0}));
}

// Dark wins when the preference flag is set, or for names such as "Adwaita-dark" and
// "Adwaita:dark". "darkness", which only contains the word, and an empty name stay light.
TEST(WindowGeometry, DarkThemeFromPreferenceOrThemeName) {
    using trellis::Theme;
    EXPECT_EQ(trellis::theme_of("Adwaita", false), Theme::light);
    EXPECT_EQ(trellis::theme_of("Adwaita", true), Theme::dark);
    EXPECT_EQ(trellis::theme_of("Adwaita-dark", false), Theme::dark);
    EXPECT_EQ(trellis::theme_of("Adwaita:dark", false), Theme::dark);
    EXPECT_EQ(trellis::theme_of("darkness", false), Theme::light);
    EXPECT_EQ(trellis::theme_of("", false), Theme::light);
}

} // namespace
