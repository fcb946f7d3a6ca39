/*
 * Reads one frame of another client's window over the capture's X connection. The grabber probes
 * Composite, shared memory and Damage once. Each grab_frame then runs a Grab: it checks that the
 * window is viewable and reads it in place when it is fully visible, or otherwise redirects it and
 * names its off-screen pixmap. It reads the pixels through shared memory or else in a GetImage
 * reply, and moves every resource it took into the returned frame. A failing step checks whether
 * the window has gone, so a vanished window reports as closed rather than as the step.
 */
#include "window_capture/x11_frame_grabber.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

#include "window_capture/x11_properties.hpp"
#include "window_capture/x11_repaint.hpp"
#include "window_capture/x11_server_resource.hpp"
#include "window_capture/x11_shm_image.hpp"
#include "window_capture/x11_visibility.hpp"

namespace varnu::window_capture::x11 {
namespace {

// Undoes the automatic redirection made in name_window_pixmap.
void unredirect(Display* display, Window window) {
    XCompositeUnredirectWindow(display, window, CompositeRedirectAutomatic);
}

// Keeps a window redirected off screen while its pixmap is read.
using Redirection = ServerResource<unredirect>;
using NamedPixmap = ServerResource<XFreePixmap>;

// The resources of one grab, released in reverse order of acquisition when the frame is dropped.
class X11CapturedFrame final : public CapturedFrame {
public:
    std::optional<Redirection> redirection;
    std::optional<NamedPixmap> pixmap;
    std::unique_ptr<SharedMemoryImage> shared_image;
    XImagePtr received_image;
    PixelFormat format;

    // A frame holds one of the two images: the shared one when shared memory was used, and the
    // received one otherwise.
    XImage* image() const { return shared_image ? shared_image->image() : received_image.get(); }

    FrameView view() const override {
        const XImage* pixels = image();
        // The byte span covers pitch × height, including any padding at the end of each row.
        const auto pitch = static_cast<std::uint32_t>(pixels->bytes_per_line);
        const auto height = static_cast<std::uint32_t>(pixels->height);
        return FrameView{static_cast<std::uint32_t>(pixels->width),
                         height,
                         pitch,
                         {reinterpret_cast<const std::uint8_t*>(pixels->data), std::size_t{pitch} * height},
                         format};
    }
};

// The area of the window to read, in the drawable's coordinates.
struct Region {
    Drawable drawable = None;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
};

// The layout of a TrueColor visual's pixels in an image read from it; nothing for colour maps (PseudoColor
// and the like) and for layouts the scaling cannot read. Images read from a pixmap carry no masks of their
// own, so the visual's are used.
std::optional<PixelFormat> pixel_format(const XImage& image, const Visual& visual) {
    // bits_per_pixel / 8 truncates: 12 bits per pixel gives 1 here, and the % 8 test below refuses
    // it.
    const PixelFormat format{static_cast<std::uint32_t>(image.bits_per_pixel / 8),
                             image.byte_order == MSBFirst, static_cast<std::uint32_t>(visual.red_mask),
                             static_cast<std::uint32_t>(visual.green_mask),
                             static_cast<std::uint32_t>(visual.blue_mask)};
    if (visual.c_class != TrueColor || image.bits_per_pixel % 8 != 0 || !format.is_supported()) {
        return std::nullopt;
    }
    return format;
}

std::unexpected<CaptureFailure> failure(CaptureStep step, std::string reason = {}) {
    return std::unexpected{CaptureFailure{step, std::move(reason)}};
}

// One grab of one window, step by step; each step either fills in the frame or answers its failure.
class Grab {
public:
    Grab(X11Connection& connection, Window window, GrabMethods methods, std::optional<int> damage_events,
         SegmentCache& segments)
        : m_connection(connection), m_display(connection.display()), m_window(window), m_methods(methods),
          m_damage_events(damage_events), m_segments(segments) {}

    // Each step answers its failure at once. The pixel format is checked only after reading,
    // because it depends on the image that was read.
    std::expected<std::unique_ptr<CapturedFrame>, CaptureFailure> run() {
        const auto attributes = target_window();
        if (!attributes) {
            return std::unexpected{attributes.error()};
        }
        auto frame = std::make_unique<X11CapturedFrame>();
        // A window the screen shows whole is read where it is, without redirecting it: the server then
        // neither makes nor copies a pixmap of it.
        const bool off_screen_copy =
            m_methods.composite && !is_fully_visible(m_connection, m_window, *attributes);
        // Without Composite there is no off-screen copy, so even a covered window is read in
        // place.
        const auto region =
            off_screen_copy ? name_window_pixmap(*attributes, *frame) : visible_part(*attributes);
        if (!region) {
            return std::unexpected{region.error()};
        }
        // A window whose left edge is at x 3000 on a 2560-wide screen gets width max(0, −440 − 0)
        // = 0 from visible_part.
        if (region->width == 0 || region->height == 0) {
            return failure(CaptureStep::no_frame);
        }
        if (const auto read = read_pixels(*region, *attributes, *frame); !read) {
            return std::unexpected{read.error()};
        }
        const auto format = pixel_format(*frame->image(), *attributes->visual);
        if (!format) {
            return failure(CaptureStep::read_pixels,
                           "unsupported pixel format (depth " + std::to_string(attributes->depth) + ", " +
                               std::to_string(frame->image()->bits_per_pixel) + " bits per pixel)");
        }
        frame->format = *format;
        return frame;
    }

private:
    bool window_is_gone() { return !viewable_attributes(m_connection, m_window); }

    // A step that failed because the window went away says so instead of naming the step.
    std::unexpected<CaptureFailure> step_failed(CaptureStep step, const std::optional<XError>& error) {
        // This is asked only after a failure, at the cost of one more request to the server.
        if (window_is_gone()) {
            return failure(CaptureStep::window_closed);
        }
        return failure(step, error ? error->text : std::string{});
    }

    std::expected<XWindowAttributes, CaptureFailure> target_window() {
        XWindowAttributes attributes{};
        const Status described = XGetWindowAttributes(m_display, m_window, &attributes);
        // The request has a reply, so its error has already arrived; either the error or a zero
        // status fails the step.
        if (const auto error = m_connection.take_error(); error || described == 0) {
            return step_failed(CaptureStep::target_window, error);
        }
        // An unmapped window, or one with an unmapped ancestor, is reported as closed rather than
        // as a failed step.
        if (attributes.map_state != IsViewable) {
            return failure(CaptureStep::window_closed);
        }
        return attributes;
    }

    // The window's own off-screen pixmap: complete even where other windows cover it.
    std::expected<Region, CaptureFailure> name_window_pixmap(const XWindowAttributes& attributes,
                                                             X11CapturedFrame& frame) {
        // Redirecting has no reply, so a sync is needed to see whether it failed.
        XCompositeRedirectWindow(m_display, m_window, CompositeRedirectAutomatic);
        if (const auto error = m_connection.sync_and_take_error()) {
            return step_failed(CaptureStep::create_frame_pool, error);
        }
        // The redirection is recorded only after it succeeds, so dropping the frame unredirects
        // only a window that was redirected.
        frame.redirection.emplace(m_connection, m_window);

        const Pixmap pixmap = XCompositeNameWindowPixmap(m_display, m_window);
        if (const auto error = m_connection.sync_and_take_error()) {
            return step_failed(CaptureStep::start_session, error);
        }
        // The frame owns the pixmap from here, so any early return below frees it along with the
        // redirection.
        frame.pixmap.emplace(m_connection, pixmap);

        Window root = None;
        int x = 0;
        int y = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        unsigned int border = 0;
        unsigned int depth = 0;
        // The region's size comes from the pixmap itself, not from the window attributes read
        // earlier.
        const Status measured =
            XGetGeometry(m_display, pixmap, &root, &x, &y, &width, &height, &border, &depth);
        if (const auto error = m_connection.take_error(); error || measured == 0) {
            return step_failed(CaptureStep::platform_call, error);
        }
        // Parts that were covered or beyond the screen's edge are missing until the client paints them.
        if (m_damage_events) {
            // Without Damage events this wait is skipped, and the pixmap is read as it stands.
            const auto repainted =
                repaint_window(m_connection, m_window, attributes, *m_damage_events, frame_wait);
            if (!repainted) {
                return step_failed(CaptureStep::platform_call, repainted.error());
            }
            if (*repainted == Repaint::window_gone) {
                return failure(CaptureStep::window_closed);
            }
            // This goes through step_failed, so a window that vanished during the wait reports as
            // closed.
            if (*repainted == Repaint::none) {
                return step_failed(CaptureStep::no_frame, std::nullopt);
            }
        }
        return Region{pixmap, 0, 0, width, height};
    }

    // Without an off-screen copy only the part of the window inside the screen can be read.
    std::expected<Region, CaptureFailure> visible_part(const XWindowAttributes& attributes) {
        int left = 0;
        int top = 0;
        Window child = None;
        // Gives the window's origin in root coordinates, which is negative when the window starts
        // left of or above the screen.
        const Bool translated =
            XTranslateCoordinates(m_display, m_window, attributes.root, 0, 0, &left, &top, &child);
        if (const auto error = m_connection.take_error(); error || translated == False) {
            return step_failed(CaptureStep::target_window, error);
        }
        // An 800-wide window at left −100 on a 1920-wide screen gives x0 = 100 and x1 = min(800,
        // 2020) = 800, so 700 columns are read from window x 100.
        const int x0 = std::max(0, -left);
        const int y0 = std::max(0, -top);
        const int x1 = std::min(attributes.width, WidthOfScreen(attributes.screen) - left);
        const int y1 = std::min(attributes.height, HeightOfScreen(attributes.screen) - top);
        return Region{m_window, x0, y0, static_cast<unsigned int>(std::max(0, x1 - x0)),
                      static_cast<unsigned int>(std::max(0, y1 - y0))};
    }

    std::expected<void, CaptureFailure> read_pixels(const Region& region, const XWindowAttributes& attributes,
                                                    X11CapturedFrame& frame) {
        if (m_methods.shared_memory) {
            // The segment cache is passed in so that a capture of the same size can reuse its
            // shared memory.
            auto shared = SharedMemoryImage::create(m_connection, attributes.visual,
                                                    static_cast<unsigned int>(attributes.depth), region.width,
                                                    region.height, m_segments);
            if (shared) {
                if (!(*shared)->read(region.drawable, region.x, region.y)) {
                    return step_failed(CaptureStep::read_pixels, m_connection.take_error());
                }
                frame.shared_image = std::move(*shared);
                return {};
            }
            // Each kind of refusal maps to its own step; only a server refusal falls through to
            // GetImage.
            switch (shared.error().failure) {
            case SharedMemoryImage::Failure::no_image:
                return failure(CaptureStep::readback_missing);
            case SharedMemoryImage::Failure::no_memory:
                return failure(CaptureStep::allocate_readback, shared.error().reason);
            case SharedMemoryImage::Failure::server_refused:
                break; // the server cannot reach our memory (a remote display): the pixels come in the reply
            }
        }
        // Reached without shared memory, or when the server refused the segment; the pixels then
        // arrive in the reply.
        frame.received_image.reset(XGetImage(m_display, region.drawable, region.x, region.y, region.width,
                                             region.height, AllPlanes, ZPixmap));
        // GetImage has a reply, so no sync is needed before taking the error.
        if (const auto error = m_connection.take_error(); error || !frame.received_image) {
            return step_failed(CaptureStep::read_pixels, error);
        }
        return {};
    }

    X11Connection& m_connection;
    Display* m_display;
    Window m_window;
    GrabMethods m_methods;
    std::optional<int> m_damage_events;
    SegmentCache& m_segments;
};

} // namespace

// A method is used only when the caller wants it and the server offers it; each query runs only if
// the one before it succeeded.
X11FrameGrabber::X11FrameGrabber(X11Connection& connection, SegmentCache& segments, GrabMethods wanted)
    : m_connection(connection), m_segments(segments) {
    Display* display = connection.display();
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    // Naming a window's pixmap needs Composite 0.2.
    m_methods.composite = wanted.composite &&
                          XCompositeQueryExtension(display, &event_base, &error_base) != False &&
                          XCompositeQueryVersion(display, &major, &minor) != 0 && (major > 0 || minor >= 2);
    m_methods.shared_memory = wanted.shared_memory && XShmQueryExtension(display) != False;
    // Damage needs no minimum version. Without it m_damage_events stays empty, and redirected
    // pixmaps are read without waiting for a repaint.
    if (int damage_events = 0; XDamageQueryExtension(display, &damage_events, &error_base) != False &&
                               XDamageQueryVersion(display, &major, &minor) != 0) {
        m_damage_events = damage_events;
    }
    // Drops any error the queries left behind, so it is not taken as the first grab's error.
    m_connection.take_error();
}

std::expected<std::unique_ptr<CapturedFrame>, CaptureFailure>
X11FrameGrabber::grab_frame(std::uint64_t window_handle) {
    // A fresh Grab runs for each call, with the 64-bit handle converted to the X Window type.
    return Grab{m_connection, static_cast<Window>(window_handle), m_methods, m_damage_events, m_segments}
        .run();
}

} // namespace varnu::window_capture::x11
