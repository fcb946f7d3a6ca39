/*
 * Runs a hidden main window on the two-monitor test desktop and checks both the work areas the
 * window reports and a resize. The setup hook gathers the work areas, routes a local `set_size`
 * call for 1600×900 through the GTK runtime, reads the window size back, and asks to exit. The
 * test then compares what it gathered once the run returns.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "framework/gtk/application.hpp"
#include "framework/runtime/builder.hpp"
#include "support/fake_app_runtime.hpp"
#include "test_application.hpp"

namespace trellis {
namespace {

// WIDTHxHEIGHT+X+Y, as xrandr writes it.
std::string geometry(const Area& area) {
    // For example, a 320×1080 area at (1600, 0) gives "320x1080+1600+0".
    return std::to_string(area.size.width) + "x" + std::to_string(area.size.height) + "+" +
           std::to_string(area.origin.x) + "+" + std::to_string(area.origin.y);
}

// The main window, hidden, standing mostly on the wide monitor with its right edge on the narrow one.
ApplicationContext main_window_across_the_monitors() {
    // No server is started for this origin.
    auto context = testing::context_served_from("http://127.0.0.1:9");
    auto& windows = context.config.app.windows;
    windows.resize(1);
    auto& main = windows.front();
    main.url = FrontendPath{"/blank.html"};
    main.visible = false;
    main.center = false;
    // The window spans x 1300 to 1700. That puts 300 px on the 1600-wide monitor and 100 px on the
    // narrow one that starts at x 1600, so most of it stands on the wide monitor.
    main.x = 1300;
    main.y = 100;
    main.width = 400;
    main.height = 300;
    return context;
}

TEST(TwoMonitors, AWindowMayGrowToTheMonitorThatHoldsMostOfItAsItStands) {
    std::vector<std::string> work_areas;
    std::shared_ptr<testing::Answer> answer;
    Size size;

    Builder builder;
    // Everything runs inside setup, on the application's own run, and ends by asking for exit code
    // 0. The captured values are checked after `run_test_application` returns.
    builder.setup([&](const AppHandle& app) {
        const auto window = app.window("main");
        for (const auto& area : window->work_areas()) {
            work_areas.push_back(geometry(area));
        }
        // `make_call` pairs a call with an answer slot. The call is routed as local, from the
        // window's own origin, and its result lands in `answer`.
        auto resize = testing::make_call(app, "plugin:window|set_size",
                                         nlohmann::json{{"label", "main"}, {"width", 1600}, {"height", 900}});
        answer = resize.answer;
        dynamic_cast<gtk::Application&>(app.runtime())
            .route(resize.call, CallOrigin{.local = true, .url = "http://127.0.0.1:9"});
        // Read straight after routing, so the new size must be in effect without waiting for
        // further events.
        size = window->size();
        app.request_exit(0);
    });
    const int exit_code =
        testing::run_test_application(main_window_across_the_monitors(), std::move(builder).parts());

    EXPECT_EQ(exit_code, 0);
    // The desktop that scripts/desktop-session --monitors 1600x1080,320x1080 makes.
    ASSERT_EQ(work_areas, (std::vector<std::string>{"1600x1080+0+0", "320x1080+1600+0"}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, nlohmann::json(nullptr)) << answer->error.value_or("");
    // 1600 is the wide monitor's full width, which is far more than the narrow monitor's 320.
    EXPECT_EQ(size.width, 1600U);
    EXPECT_EQ(size.height, 900U);
}

} // namespace
} // namespace trellis
