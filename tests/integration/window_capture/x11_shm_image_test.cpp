#include <gtest/gtest.h>
#include <optional>

#include <X11/Xlib.h>

#include "window_capture/x11_connection.hpp"
#include "window_capture/x11_shm_image.hpp"

namespace varnu::window_capture::x11 {
namespace {

// A window that became smaller than the image between measuring it and reading it (a resize meanwhile): the
// server refuses the read, and its reason must reach whoever reports the failure.
TEST(SharedMemoryImage, LeavesTheServersReasonForARefusedRead) {
    auto connection = X11Connection::open();
    ASSERT_TRUE(connection.has_value()) << connection.error();
    Display* display = (*connection)->display();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window shrunk = XCreateWindow(display, (*connection)->root(), 0, 0, 100, 80, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(display, shrunk);
    ASSERT_EQ((*connection)->sync_and_take_error(), std::nullopt);
    SegmentCache segments;
    const auto image = SharedMemoryImage::create(
        **connection, DefaultVisual(display, DefaultScreen(display)),
        static_cast<unsigned int>(DefaultDepth(display, DefaultScreen(display))), 100, 100, segments);
    ASSERT_TRUE(image.has_value());

    EXPECT_FALSE((*image)->read(shrunk, 0, 0));

    const auto error = (*connection)->take_error();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->error_code, BadMatch);
    EXPECT_EQ(error->text, "BadMatch (invalid parameter attributes)");
}

} // namespace
} // namespace varnu::window_capture::x11
