/*
 * Decides whether a window is shown whole on the screen. Its bordered rectangle is translated to
 * root coordinates and must lie inside the screen. Its top-level ancestor is found by climbing
 * parents to the root. No viewable root child after that ancestor in the root's child list may
 * overlap the rectangle. Any failed query answers false.
 */
#include "window_capture/x11_visibility.hpp"

#include <algorithm>
#include <optional>

#include "window_capture/x11_properties.hpp"

namespace varnu::window_capture::x11 {
namespace {

struct Rectangle {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    // Right and bottom edges are exclusive, so rectangles that only touch do not overlap: [0,10)
    // and [10,20) give 10 < 10, false.
    bool overlaps(const Rectangle& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
    bool contains(const Rectangle& other) const {
        return left <= other.left && top <= other.top && other.right <= right && other.bottom <= bottom;
    }
};

// Where a viewable child of the root lies on the screen, border included; nothing when it is not viewable.
std::optional<Rectangle> screen_area(X11Connection& connection, Window window) {
    const auto attributes = viewable_attributes(connection, window);
    if (!attributes) {
        return std::nullopt;
    }
    const int border = attributes->border_width;
    // The x and y attributes are the outer corner of the border, relative to the parent, which is
    // the root here. For x=100, width=50, border=1 the right edge is 152.
    return Rectangle{attributes->x, attributes->y, attributes->x + attributes->width + 2 * border,
                     attributes->y + attributes->height + 2 * border};
}

} // namespace

bool is_fully_visible(X11Connection& connection, Window window, const XWindowAttributes& attributes) {
    int left = 0;
    int top = 0;
    Window child = None;
    // Asking for (-border, -border) inside the window gives the outer corner of its border in root
    // coordinates, matching the rectangle built by screen_area.
    if (XTranslateCoordinates(connection.display(), window, connection.root(), -attributes.border_width,
                              -attributes.border_width, &left, &top, &child) == False ||
        connection.take_error()) {
        return false;
    }
    const int size_border = 2 * attributes.border_width;
    const Rectangle area{left, top, left + attributes.width + size_border,
                         top + attributes.height + size_border};
    // An area whose right edge equals the screen width still fits, since contains compares edges
    // inclusively.
    const Rectangle screen{0, 0, WidthOfScreen(attributes.screen), HeightOfScreen(attributes.screen)};
    if (!screen.contains(area)) {
        return false;
    }

    // The window's own top-level ancestor (its frame, when managed), then whatever is stacked above it.
    Window top_level = window;
    // A window that is itself a child of the root stops at once, with top_level left as the
    // window.
    for (;;) {
        const auto tree = query_tree(connection, top_level);
        if (!tree) {
            return false;
        }
        if (tree->parent == connection.root()) {
            break;
        }
        top_level = tree->parent;
    }
    const auto stacking = query_tree(connection, connection.root());
    if (!stacking) {
        return false;
    }
    // The ancestor can be missing from the list if it was reparented or destroyed between the two
    // queries.
    const auto own = std::ranges::find(stacking->children, top_level);
    if (own == stacking->children.end()) {
        return false;
    }
    // Only siblings after the ancestor in the list are tested. Windows that are not viewable give
    // no area and never count as covering.
    return std::none_of(own + 1, stacking->children.end(), [&](Window above) {
        const auto other = screen_area(connection, above);
        return other && other->overlaps(area);
    });
}

} // namespace varnu::window_capture::x11
