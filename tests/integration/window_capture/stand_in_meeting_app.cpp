// A stand-in for a meeting application: one window painted in four vertical bands of known colours
// (red, green, blue, near-black), or with --busy a shared-screen-like scene (gradients, coloured boxes,
// lines of text) for benchmarks. Prints its window id once it is painted, then repaints on every exposure
// until it is killed.
//
// Usage: stand_in_meeting_app WIDTH HEIGHT [--utility] [--busy]
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr std::array<unsigned long, 4> band_colours{0xFF0000, 0x00FF00, 0x0000FF, 0x060606};

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

void set_atom_property(Display* display, Window window, const char* property, const char* value) {
    Atom atom = XInternAtom(display, value, False);
    XChangeProperty(display, window, XInternAtom(display, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&atom), 1);
}

// Gradients under a few hundred boxes and lines of text: compresses roughly like a shared slide or page.
void paint_busy(Display* display, Window window, GC gc, unsigned int width, unsigned int height) {
    const int screen = DefaultScreen(display);
    XImage* image =
        XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0, nullptr, width, height, 32, 0);
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
    for (unsigned int y = 0; y < height; ++y) {
        for (unsigned int x = 0; x < width; ++x) {
            XPutPixel(image, static_cast<int>(x), static_cast<int>(y),
                      ((x * 255 / width) << 16) | ((y * 255 / height) << 8) | ((x + y) & 0xFF));
        }
    }
    XPutImage(display, window, gc, image, 0, 0, 0, 0, width, height);
    XDestroyImage(image);
    unsigned long seed = 12345;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005UL + 1442695040888963407UL;
        return static_cast<unsigned int>(seed >> 33);
    };
    for (int box = 0; box < 300; ++box) {
        XSetForeground(display, gc, next() & 0xFFFFFF);
        XFillRectangle(display, window, gc, static_cast<int>(next() % width),
                       static_cast<int>(next() % height), 20 + next() % 200, 10 + next() % 120);
    }
    XSetForeground(display, gc, 0x101010);
    constexpr const char* line = "Quarterly review: revenue, churn and the roadmap for the next two releases";
    for (unsigned int y = 20; y < height; y += 18) {
        XDrawString(display, window, gc, 10 + static_cast<int>(y % 97), static_cast<int>(y), line,
                    static_cast<int>(std::strlen(line)));
    }
    XSync(display, False);
}

void paint(Display* display, Window window, GC gc, unsigned int width, unsigned int height) {
    for (std::size_t band = 0; band < band_colours.size(); ++band) {
        const unsigned int left = static_cast<unsigned int>(band) * width / 4;
        const unsigned int right = static_cast<unsigned int>(band + 1) * width / 4;
        XSetForeground(display, gc, band_colours[band]);
        XFillRectangle(display, window, gc, static_cast<int>(left), 0, right - left, height);
    }
    XSync(display, False);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT [--utility]\n", argv[0]);
        return 2;
    }
    const auto width = static_cast<unsigned int>(std::atoi(argv[1]));
    const auto height = static_cast<unsigned int>(std::atoi(argv[2]));
    bool utility = false;
    bool busy = false;
    for (int i = 3; i < argc; ++i) {
        utility = utility || std::strcmp(argv[i], "--utility") == 0;
        busy = busy || std::strcmp(argv[i], "--busy") == 0;
    }

    const std::unique_ptr<Display, DisplayCloser> owned{XOpenDisplay(nullptr)};
    Display* display = owned.get();
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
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
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != Expose || event.xexpose.count != 0) {
            continue;
        }
        if (busy) {
            paint_busy(display, window, gc, width, height);
        } else {
            paint(display, window, gc, width, height);
        }
        if (!announced) {
            std::printf("%lu\n", window);
            std::fflush(stdout);
            announced = true;
        }
    }
}
