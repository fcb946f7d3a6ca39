#include <gtest/gtest.h>

#include <glib.h>

#include "config/generated_context.hpp"
#include "framework/application_context.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/app_window.hpp"
#include "local_http_server.hpp"

namespace trellis {
namespace {

const std::filesystem::path fixtures = TRELLIS_BRIDGE_FIXTURES;

// Records the hooks the framework calls, in order.
class HookRecorder final : public Extension {
public:
    HookRecorder(std::string name, std::vector<std::string>& log, std::expected<void, std::string> init = {})
        : m_name{std::move(name)}, m_log{log}, m_init{std::move(init)} {}

    std::string_view name() const override { return m_name; }
    std::expected<void, std::string> initialize(const AppHandle&, const nlohmann::json&) override {
        m_log.push_back("initialize " + m_name);
        return m_init;
    }
    void on_window_created(const AppHandle&, Window& window) override {
        m_log.push_back("created " + window.label() + (window.is_visible() ? " shown" : " hidden"));
    }
    void on_exit(const AppHandle& app) override {
        m_log.push_back(std::string{"exit: main "} + (app.has_window("main") ? "exists" : "gone") +
                        ", pill " + (app.has_window("pill") ? "exists" : "gone"));
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    std::expected<void, std::string> m_init;
};

ApplicationContext two_windows(const std::string& origin) {
    auto context = varnu::config::generated_context();
    context.frontend_source = FrontendSource::production;
    context.config.build.frontend = Url::parse(origin + "/").value();
    auto& windows = context.config.app.windows;
    windows.resize(2); // main (visible), pill (hidden)
    for (auto& window : windows) {
        window.url = FrontendPath{"/blank.html"};
    }
    return context;
}

GtkWindow* native(const AppHandle& app, std::string_view label) {
    return static_cast<gtk::AppWindow&>(*app.window(label)).native_window();
}

gboolean give_up(gpointer app) {
    static_cast<AppHandle*>(app)->request_exit(3);
    return G_SOURCE_REMOVE;
}

TEST(AppLifecycle, WindowsHooksFailuresAndTheLastWindowClosing) {
    testing::LocalHttpServer server{fixtures};
    std::vector<std::string> log;
    std::optional<AppHandle> app;
    std::vector<BrowserFailureKind> failures;
    char program[] = "trellis_lifecycle_test";
    char* argv[] = {program, nullptr};

    const int exit_code =
        Builder{}
            .extension(std::make_unique<HookRecorder>("first", log))
            .extension(std::make_unique<HookRecorder>("second", log))
            .setup([&](const AppHandle& handle) {
                app.emplace(handle);
                g_timeout_add_seconds(60, give_up, &*app);
                log.push_back(std::string{"setup: main "} +
                              (handle.window_visible("main") == true ? "visible" : "?") + ", pill " +
                              (handle.window_visible("pill") == false ? "hidden" : "?"));
                EXPECT_FALSE(
                    handle.add_browser_failure_handler("nowhere", [](BrowserFailureKind) {}).has_value());
                ASSERT_TRUE(handle
                                .add_browser_failure_handler("main",
                                                             [&](BrowserFailureKind kind) {
                                                                 failures.push_back(kind);
                                                                 // Destroy the hidden window first: the
                                                                 // application goes on.
                                                                 gtk_widget_destroy(
                                                                     GTK_WIDGET(native(*app, "pill")));
                                                                 EXPECT_TRUE(app->has_window("main"));
                                                                 // Then the last one: the application ends.
                                                                 gtk_window_close(native(*app, "main"));
                                                             })
                                .has_value());
                webkit_web_view_terminate_web_process(
                    static_cast<gtk::AppWindow&>(*handle.window("main")).web_view());
            })
            .run(two_windows(server.origin()), 1, argv);

    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(failures, std::vector<BrowserFailureKind>{BrowserFailureKind::terminated_by_api});
    const std::vector<std::string> expected{"initialize first",
                                            "initialize second",
                                            "created main hidden",
                                            "created main hidden",
                                            "created pill hidden",
                                            "created pill hidden",
                                            "setup: main visible, pill hidden",
                                            "exit: main exists, pill gone",
                                            "exit: main exists, pill gone"};
    EXPECT_EQ(log, expected);
}

TEST(AppLifecycle, AnExtensionThatCannotStartEndsStartUpWithCode101) {
    std::vector<std::string> log;
    bool setup_ran = false;
    char program[] = "trellis_lifecycle_test";
    char* argv[] = {program, nullptr};

    const int exit_code = Builder{}
                              .extension(std::make_unique<HookRecorder>("first", log))
                              .extension(std::make_unique<HookRecorder>(
                                  "broken", log, std::unexpected{std::string{"bad settings"}}))
                              .extension(std::make_unique<HookRecorder>("third", log))
                              .setup([&](const AppHandle&) { setup_ran = true; })
                              .run(two_windows("http://127.0.0.1:9"), 1, argv);

    EXPECT_EQ(exit_code, 101);
    EXPECT_FALSE(setup_ran);
    EXPECT_EQ(log, (std::vector<std::string>{"initialize first", "initialize broken"}));
}

} // namespace
} // namespace trellis
