// A stand-in for a meeting application: one window whose picture is worked out once and put back on every
// exposure, until it is killed. Prints its window id once it is painted.
//   (default)   four vertical bands of known colours (red, green, blue, near-black)
//   --pattern   a colour unique to every pixel: red = x & 0xFF, green = y & 0xFF, blue = x >> 8 | (y >> 8) <<
//   4
//   --busy      a shared-screen-like scene (gradients, coloured boxes, lines of text) for benchmarks
//   --noise     random noise, the worst case for compression
//   --two-step  paints grey first and its picture 10 ms later, as clients that paint a background first do
// Colours are given as 8-bit RGB and written through the default visual's masks, at any depth.
//
// Usage: stand_in_meeting_app WIDTH HEIGHT [--utility] [--two-step] [--pattern|--busy|--noise]
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string_view>
#include <time.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr std::array<unsigned long, 4> band_colours{0xFF0000, 0x00FF00, 0x0000FF, 0x060606};

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

enum class Picture { bands, pattern, busy, noise };

void set_atom_property(Display* display, Window window, const char* property, const char* value) {
    Atom atom = XInternAtom(display, value, False);
    XChangeProperty(display, window, XInternAtom(display, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&atom), 1);
}

// One 8-bit channel placed in a visual's mask, rounded to the mask's width.
unsigned long channel(unsigned long value, unsigned long mask) {
    const int shift = std::countr_zero(mask);
    const unsigned long maximum = mask >> shift;
    return ((value * maximum + 127) / 255) << shift;
}

unsigned long pixel_of(const Visual& visual, unsigned long rgb) {
    return channel(rgb >> 16 & 0xFF, visual.red_mask) | channel(rgb >> 8 & 0xFF, visual.green_mask) |
           channel(rgb & 0xFF, visual.blue_mask);
}

unsigned long colour_at(Picture picture, unsigned int x, unsigned int y, unsigned int width,
                        unsigned int height, unsigned long& seed) {
    switch (picture) {
    case Picture::bands:
        return band_colours[x * 4 / width];
    case Picture::pattern:
        return (x & 0xFF) << 16 | (y & 0xFF) << 8 | (x >> 8 | (y >> 8) << 4);
    case Picture::busy:
        return (x * 255 / width) << 16 | (y * 255 / height) << 8 | ((x + y) & 0xFF);
    case Picture::noise:
        seed = seed * 6364136223846793005UL + 1442695040888963407UL;
        return seed >> 40;
    }
    return 0;
}

std::unique_ptr<XImage, ImageDestroyer> make_picture(Display* display, Picture picture, unsigned int width,
                                                     unsigned int height) {
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    std::unique_ptr<XImage, ImageDestroyer> image{
        XCreateImage(display, visual, static_cast<unsigned int>(DefaultDepth(display, screen)), ZPixmap, 0,
                     nullptr, width, height, 32, 0)};
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
    unsigned long seed = 12345;
    for (unsigned int y = 0; y < height; ++y) {
        for (unsigned int x = 0; x < width; ++x) {
            XPutPixel(image.get(), static_cast<int>(x), static_cast<int>(y),
                      pixel_of(*visual, colour_at(picture, x, y, width, height, seed)));
        }
    }
    return image;
}

// Coloured boxes and lines of text over the gradient: compresses roughly like a shared slide or page.
void paint_busy_details(Display* display, Window window, GC gc, unsigned int width, unsigned int height) {
    const Visual& visual = *DefaultVisual(display, DefaultScreen(display));
    unsigned long seed = 12345;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005UL + 1442695040888963407UL;
        return static_cast<unsigned int>(seed >> 33);
    };
    for (int box = 0; box < 300; ++box) {
        XSetForeground(display, gc, pixel_of(visual, next() & 0xFFFFFF));
        XFillRectangle(display, window, gc, static_cast<int>(next() % width),
                       static_cast<int>(next() % height), 20 + next() % 200, 10 + next() % 120);
    }
    XSetForeground(display, gc, pixel_of(visual, 0x101010));
    constexpr std::string_view line =
        "Quarterly review: revenue, churn and the roadmap for the next two releases";
    for (unsigned int y = 20; y < height; y += 18) {
        XDrawString(display, window, gc, 10 + static_cast<int>(y % 97), static_cast<int>(y), line.data(),
                    static_cast<int>(line.size()));
    }
}

Picture picture_named(std::string_view option, Picture otherwise) {
    if (option == "--pattern") {
        return Picture::pattern;
    }
    if (option == "--busy") {
        return Picture::busy;
    }
    if (option == "--noise") {
        return Picture::noise;
    }
    return otherwise;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT [--utility] [--two-step] [--pattern|--busy|--noise]\n",
                     argv[0]);
        return 2;
    }
    const auto width = static_cast<unsigned int>(std::atoi(argv[1]));
    const auto height = static_cast<unsigned int>(std::atoi(argv[2]));
    bool utility = false;
    bool two_step = false;
    Picture picture = Picture::bands;
    for (int i = 3; i < argc; ++i) {
        utility = utility || std::strcmp(argv[i], "--utility") == 0;
        two_step = two_step || std::strcmp(argv[i], "--two-step") == 0;
        picture = picture_named(argv[i], picture);
    }

    const std::unique_ptr<Display, DisplayCloser> owned{XOpenDisplay(nullptr)};
    Display* display = owned.get();
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const auto image = make_picture(display, picture, width, height);
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
    XStoreName(display, window, "Stand-in meeting");
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    set_atom_property(display, window, "_NET_WM_WINDOW_TYPE",
                      utility ? "_NET_WM_WINDOW_TYPE_UTILITY" : "_NET_WM_WINDOW_TYPE_NORMAL");
    // Keep the asked-for size: the window manager would otherwise be free to fit it to the screen.
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize | USPosition;
    hints.min_width = hints.max_width = static_cast<int>(width);
    hints.min_height = hints.max_height = static_cast<int>(height);
    XSetWMNormalHints(display, window, &hints);
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    const GC gc = XCreateGC(display, window, 0, nullptr);

    bool announced = false;
    for (;;) {
        if (!announced && XPending(display) == 0) {
            pollfd ready{ConnectionNumber(display), POLLIN, 0};
            if (poll(&ready, 1, 500) == 0) {
                // A map request the window manager never answered (it was still starting, or went away)
                // leaves the window unmapped: ask again.
                XMapWindow(display, window);
                XFlush(display);
                continue;
            }
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != Expose || event.xexpose.count != 0) {
            continue;
        }
        if (two_step) {
            XSetForeground(display, gc, pixel_of(*DefaultVisual(display, DefaultScreen(display)), 0x808080));
            XFillRectangle(display, window, gc, 0, 0, width, height);
            XSync(display, False);
            const timespec pause{0, 10'000'000};
            nanosleep(&pause, nullptr);
        }
        XPutImage(display, window, gc, image.get(), 0, 0, 0, 0, width, height);
        if (picture == Picture::busy) {
            paint_busy_details(display, window, gc, width, height);
        }
        XSync(display, False);
        if (!announced) {
            std::printf("%lu\n", window);
            std::fflush(stdout);
            announced = true;
        }
    }
}
