#include <gtest/gtest.h>
#include <optional>
#include <thread>

#include <X11/Xlib.h>

#include "window_capture/x11_connection.hpp"

namespace varnu::window_capture::x11 {
namespace {

int toolkit_trap(Display*, XErrorEvent*) {
    return 0;
}

// The toolkit swaps in a handler of its own around each error trap and puts back the one it found when the
// trap ends: a capture that ends meanwhile must not pull the toolkit's handler out from under it.
TEST(X11Connection, LeavesAHandlerInstalledMeanwhileInPlace) {
    auto connection = X11Connection::open();
    ASSERT_TRUE(connection.has_value()) << connection.error();
    const XErrorHandler found = XSetErrorHandler(toolkit_trap);

    connection->reset();

    EXPECT_EQ(XSetErrorHandler(found), &toolkit_trap);
}

TEST(X11Connection, CollectsTheErrorsOfAConnectionOpenedOnAnotherThread) {
    std::optional<XError> error;
    std::thread capture{[&error] {
        auto connection = X11Connection::open();
        ASSERT_TRUE(connection.has_value()) << connection.error();
        Display* display = (*connection)->display();
        const Window gone = XCreateSimpleWindow(display, (*connection)->root(), 0, 0, 1, 1, 0, 0, 0);
        XDestroyWindow(display, gone);
        XMapWindow(display, gone);
        error = (*connection)->sync_and_take_error();
    }};
    capture.join();

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->error_code, BadWindow);
}

TEST(X11Connection, IsOneAtATimeAcrossThreads) {
    auto first = X11Connection::open();
    ASSERT_TRUE(first.has_value()) << first.error();

    std::optional<std::string> refused;
    std::thread{[&refused] {
        if (const auto second = X11Connection::open(); !second) {
            refused = second.error();
        }
    }}.join();
    first->reset();

    EXPECT_EQ(refused, "another capture is using its X connection");
    EXPECT_TRUE(X11Connection::open().has_value());
}

} // namespace
} // namespace varnu::window_capture::x11
