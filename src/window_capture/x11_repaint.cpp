#include "window_capture/x11_repaint.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <poll.h>
#include <vector>

#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include "window_capture/x11_properties.hpp"
#include "window_capture/x11_server_resource.hpp"

namespace varnu::window_capture::x11 {
namespace {

using Clock = std::chrono::steady_clock;

// A client that repaints only part of its window (leaving the rest to its background) is done once it
// has been quiet this long.
constexpr std::chrono::milliseconds quiet_after_painting{50};
// Having covered the whole window, a client may still be painting in steps (a background, then its
// content): it is done once quiet for a frame or two, or this long after it first covered the window if it
// never pauses.
constexpr std::chrono::milliseconds quiet_after_covering{30};
constexpr std::chrono::milliseconds longest_after_covering{250};

struct RegionDeleter {
    void operator()(Region region) const { XDestroyRegion(region); }
};
using RegionPtr = std::unique_ptr<std::remove_pointer_t<Region>, RegionDeleter>;

using DamageWatch = ServerResource<XDamageDestroy>;

void stop_watching_structure(Display* display, XID window) {
    XSelectInput(display, window, NoEventMask);
}
// Tells us when the window is unmapped or destroyed (its client's death destroys it too).
using StructureWatch = ServerResource<stop_watching_structure>;

struct DrawnWindow {
    Window window;
    int width;
    int height;
};

// The window and every subwindow that can show something: exposing them makes their clients paint.
std::vector<DrawnWindow> drawn_windows(X11Connection& connection, Window window) {
    std::vector<DrawnWindow> drawn;
    std::vector<Window> pending{window};
    while (!pending.empty()) {
        const Window candidate = pending.back();
        pending.pop_back();
        const auto attributes = viewable_attributes(connection, candidate);
        if (!attributes || attributes->c_class != InputOutput) {
            continue;
        }
        drawn.push_back({candidate, attributes->width, attributes->height});
        if (const auto tree = query_tree(connection, candidate)) {
            pending.insert(pending.end(), tree->children.begin(), tree->children.end());
        }
    }
    return drawn;
}

void discard_queued_events(Display* display) {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

// An exposure of the whole window as the server would send it when the window is uncovered. Sent rather than
// caused (by clearing the window) so that the server paints nothing itself: every change the watch sees
// after it is the client's.
void send_expose(Display* display, const DrawnWindow& drawn) {
    XEvent event{};
    event.xexpose = XExposeEvent{.type = Expose,
                                 .serial = 0,
                                 .send_event = True,
                                 .display = display,
                                 .window = drawn.window,
                                 .x = 0,
                                 .y = 0,
                                 .width = drawn.width,
                                 .height = drawn.height,
                                 .count = 0};
    XSendEvent(display, drawn.window, False, ExposureMask, &event);
}

// What the client has painted so far, in window coordinates.
class PaintedArea {
public:
    PaintedArea(unsigned int width, unsigned int height) : m_width(width), m_height(height) {}
    void add(const XRectangle& area) {
        XUnionRectWithRegion(const_cast<XRectangle*>(&area), m_region.get(), m_region.get());
        m_painted = true;
    }
    bool any() const { return m_painted; }
    bool whole() const { return XRectInRegion(m_region.get(), 0, 0, m_width, m_height) == RectangleIn; }

private:
    RegionPtr m_region{XCreateRegion()};
    unsigned int m_width;
    unsigned int m_height;
    bool m_painted = false;
};

bool is_going_of(const XEvent& event, Window window) {
    return (event.type == UnmapNotify && event.xunmap.window == window) ||
           (event.type == DestroyNotify && event.xdestroywindow.window == window);
}

// When to stop waiting for the client's painting, seen so far: nothing painted waits for the deadline.
Clock::time_point end_of_painting(const PaintedArea& painted, Clock::time_point last_paint,
                                  std::optional<Clock::time_point> covered, Clock::time_point deadline) {
    if (!painted.any()) {
        return deadline;
    }
    if (covered) {
        return std::min({deadline, last_paint + quiet_after_covering, *covered + longest_after_covering});
    }
    return std::min(deadline, last_paint + quiet_after_painting);
}

} // namespace

std::expected<Repaint, XError> repaint_window(X11Connection& connection, Window window,
                                              const XWindowAttributes& attributes, int damage_event_base,
                                              std::chrono::milliseconds limit) {
    Display* display = connection.display();
    const auto deadline = Clock::now() + limit;
    const std::vector<DrawnWindow> drawn = drawn_windows(connection, window);

    const StructureWatch structure{connection, window};
    XSelectInput(display, window, StructureNotifyMask);
    const DamageWatch watch{connection, XDamageCreate(display, window, XDamageReportRawRectangles)};
    if (const auto error = connection.sync_and_take_error()) {
        return std::unexpected{*error};
    }
    discard_queued_events(display); // the watch's first report: the whole window as it stands
    for (const DrawnWindow& each : drawn) {
        send_expose(display, each);
    }
    if (const auto error = connection.sync_and_take_error()) {
        return std::unexpected{*error};
    }

    PaintedArea painted{static_cast<unsigned int>(attributes.width),
                        static_cast<unsigned int>(attributes.height)};
    auto last_paint = Clock::now();
    std::optional<Clock::time_point> covered; // when the painting first covered the whole window
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (is_going_of(event, window)) {
                return Repaint::window_gone;
            }
            if (event.type != damage_event_base + XDamageNotify) {
                continue;
            }
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
            if (notify.damage == watch.get()) {
                painted.add(notify.area);
                last_paint = Clock::now();
            }
        }
        if (const auto error = connection.take_error()) {
            return std::unexpected{*error};
        }
        if (!covered && painted.whole()) {
            covered = last_paint;
        }
        const auto now = Clock::now();
        const auto end = end_of_painting(painted, last_paint, covered, deadline);
        if (now >= end) {
            return painted.any() ? Repaint::complete : Repaint::none;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(end - now);
        pollfd readable{ConnectionNumber(display), POLLIN, 0};
        poll(&readable, 1, static_cast<int>(wait.count()));
    }
}

} // namespace varnu::window_capture::x11
