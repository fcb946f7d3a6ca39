/*
 * Stands in for a desktop window in tests. Each getter answers the public field its setter last
 * wrote, so a test can preset a window's state by assigning the fields and check what the
 * application set by reading them back.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/runtime/window.hpp"

namespace trellis::testing {

// A window without a desktop: what the application sets is what it reads back.
class FakeWindow final : public Window {
public:
    explicit FakeWindow(std::string label) : m_label{std::move(label)} {}

    const std::string& label() const override { return m_label; }
    bool is_visible() const override { return visible; }
    void set_visible(bool value) override { visible = value; }
    Size size() const override { return size_value; }
    void set_size(Size value) override { size_value = value; }
    Position position() const override { return position_value; }
    void set_position(Position value) override { position_value = value; }
    bool is_maximized() const override { return maximized; }
    void set_maximized(bool value) override { maximized = value; }
    bool is_fullscreen() const override { return fullscreen; }
    void set_fullscreen(bool value) override { fullscreen = value; }
    // No setter exists for decoration or off-screen placement, so these change only when a test
    // assigns the fields directly.
    bool is_decorated() const override { return decorated; }
    OffScreenPlacement placed_off_screen() const override { return placed; }
    // Always 1.0, and no field changes it.
    double scale_factor() const override { return 1.0; }
    std::vector<Area> work_areas() const override { return work_areas_value; }

    bool visible = true;
    Size size_value{800, 600};
    Position position_value{0, 0};
    bool maximized = false;
    bool fullscreen = false;
    bool decorated = true;
    OffScreenPlacement placed;
    // One work area at the origin, 1920 × 1080, unless a test replaces the list.
    std::vector<Area> work_areas_value{{{0, 0}, {1920, 1080}}};

private:
    std::string m_label;
};

} // namespace trellis::testing
