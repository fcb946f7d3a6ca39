#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trellis {

struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Position&) const = default;
};

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

// A part of the desktop.
struct Area {
    Position origin;
    Size size;
    bool operator==(const Area&) const = default;
};

// What the application set of a window's size and position while the window was off screen.
struct OffScreenPlacement {
    std::optional<Position> position;
    std::optional<Size> size;
    bool operator==(const OffScreenPlacement&) const = default;
};

// One of the application's windows, as facilities see it. Sizes and positions are in logical pixels
// (the desktop's coordinates before scaling). UI thread only.
class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;

    virtual bool is_visible() const = 0;
    virtual void set_visible(bool visible) = 0;

    virtual Size size() const = 0;
    virtual void set_size(Size size) = 0;
    virtual Position position() const = 0;
    virtual void set_position(Position position) = 0;

    virtual bool is_maximized() const = 0;
    virtual void set_maximized(bool maximized) = 0;
    virtual bool is_fullscreen() const = 0;
    virtual void set_fullscreen(bool fullscreen) = 0;
    virtual bool is_decorated() const = 0;
    // Kept until the desktop shows the window neither maximised nor fullscreen: a window shown maximised or
    // fullscreen comes back to this size and position when restored, though it answers its maximised ones.
    virtual OffScreenPlacement placed_off_screen() const = 0;

    virtual double scale_factor() const = 0;

    // Where windows may stand on each monitor (its bounds without panels and docks), the primary
    // monitor's first; empty when the desktop does not tell.
    virtual std::vector<Area> work_areas() const = 0;
};

} // namespace trellis
