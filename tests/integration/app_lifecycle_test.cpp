/*
 * Integration tests that run the framework's application end to end: a Builder collects
 * extensions, a setup hook and an exit hook, and the application starts over a context whose
 * windows load a blank page from a local server or an unserved origin. Helper extensions record or
 * react to the framework's hooks, and each test then checks the exit code and the recorded order.
 * Other helpers drain held exit signals, cancel leftover dialogs, and find this process's web
 * processes through /proc so a crash can be forced.
 */
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <glib.h>

#include "framework/glib/exit_signals.hpp"
#include "framework/glib/gobject_ptr.hpp"
#include "framework/gtk/app_window.hpp"
#include "framework/gtk/application.hpp"
#include "framework/runtime/builder.hpp"
#include "local_http_server.hpp"
#include "support/fake_app_runtime.hpp"
#include "test_application.hpp"

namespace trellis {
namespace {

// Folder the LocalHttpServer serves, so /blank.html resolves under server.origin().
const std::filesystem::path fixtures = TRELLIS_BRIDGE_FIXTURES;

// Records the hooks the framework calls, in order.
class HookRecorder final : public Extension {
public:
    // The log is held by reference and must outlive the recorder; init is what initialize returns,
    // success unless a test passes an error to fail start-up.
    HookRecorder(std::string name, std::vector<std::string>& log, std::expected<void, std::string> init = {})
        : m_name{std::move(name)}, m_log{log}, m_init{std::move(init)} {}

    std::string_view name() const override { return m_name; }
    std::expected<void, std::string> initialize(const AppHandle&, const nlohmann::json&) override {
        m_log.push_back("initialize " + m_name);
        return m_init;
    }
    void on_window_created(const AppHandle&, Window& window) override {
        // Records visibility as the window reaches the hook; the first test expects every window
        // hidden at this point, main included.
        m_log.push_back("created " + window.label() + (window.is_visible() ? " shown" : " hidden"));
    }
    void on_exit(const AppHandle& app) override {
        // Reports which labelled windows still exist when the extension's exit hook runs, so a
        // test can see what was destroyed before the exit.
        m_log.push_back(std::string{"exit: main "} + (app.has_window("main") ? "exists" : "gone") +
                        ", pill " + (app.has_window("pill") ? "exists" : "gone"));
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    std::expected<void, std::string> m_init;
};

// The configured windows, the first `count` of them, each on a blank page of `origin`.
ApplicationContext blank_windows(const std::string& origin, std::size_t count) {
    auto context = testing::context_served_from(origin);
    auto& windows = context.config.app.windows;
    windows.resize(count);
    for (auto& window : windows) {
        window.url = FrontendPath{"/blank.html"};
    }
    return context;
}

ApplicationContext two_windows(const std::string& origin) {
    return blank_windows(origin, 2); // main (visible), pill (hidden)
}

GtkWindow* native(const AppHandle& app, std::string_view label) {
    // The label must name an existing window, since the result of window(label) is dereferenced,
    // and that window must be the GTK runtime's AppWindow for the static_cast to hold.
    return static_cast<gtk::AppWindow&>(*app.window(label)).native_window();
}

TEST(AppLifecycle, WindowsHooksFailuresAndTheLastWindowClosing) {
    testing::LocalHttpServer server{fixtures};
    std::vector<std::string> log;
    std::optional<AppHandle> app;
    std::vector<BrowserFailureKind> failures;

    Builder builder;
    builder.extension(std::make_unique<HookRecorder>("first", log))
        .extension(std::make_unique<HookRecorder>("second", log))
        .setup([&](const AppHandle& handle) {
            // The handle parameter is a reference valid only during setup; a copy is kept so the
            // failure handler, which runs later, can still reach the windows.
            app.emplace(handle); // for the failure handler
            log.push_back(std::string{"setup: main "} +
                          (handle.window_visible("main") == true ? "visible" : "?") + ", pill " +
                          (handle.window_visible("pill") == false ? "hidden" : "?"));
            // A handler for a label with no window is refused, so the result has no value.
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
            // Ends main's web process on purpose; the handler above is then called once with
            // terminated_by_api, which starts the teardown.
            webkit_web_view_terminate_web_process(
                static_cast<gtk::AppWindow&>(*handle.window("main")).web_view());
        })
        .on_exit([&](const AppHandle& handle) {
            log.push_back(std::string{"exit hook: main "} + (handle.has_window("main") ? "exists" : "gone"));
        });
    const int exit_code =
        testing::run_test_application(two_windows(server.origin()), std::move(builder).parts());

    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(failures, std::vector<BrowserFailureKind>{BrowserFailureKind::terminated_by_api});
    // Both extensions see each window before the next one is created, main then pill, both hidden
    // then. The app's exit hook runs before the extensions' on_exit; by then pill is destroyed
    // while main, closed last, still exists.
    const std::vector<std::string> expected{"initialize first",
                                            "initialize second",
                                            "created main hidden",
                                            "created main hidden",
                                            "created pill hidden",
                                            "created pill hidden",
                                            "setup: main visible, pill hidden",
                                            "exit hook: main exists",
                                            "exit: main exists, pill gone",
                                            "exit: main exists, pill gone"};
    EXPECT_EQ(log, expected);
}

TEST(AppLifecycle, AnExtensionThatCannotStartEndsStartUpWithCode101) {
    std::vector<std::string> log;
    bool setup_ran = false;

    Builder builder;
    builder.extension(std::make_unique<HookRecorder>("first", log))
        .extension(
            std::make_unique<HookRecorder>("broken", log, std::unexpected{std::string{"bad settings"}}))
        .extension(std::make_unique<HookRecorder>("third", log))
        .setup([&](const AppHandle&) { setup_ran = true; });
    const int exit_code =
        testing::run_test_application(two_windows("http://127.0.0.1:9"), std::move(builder).parts());

    // A failed initialize gives 101: later extensions are never initialized, no window is created,
    // and neither setup nor any extension's on_exit runs, as the two-entry log shows.
    EXPECT_EQ(exit_code, 101);
    EXPECT_FALSE(setup_ran);
    EXPECT_EQ(log, (std::vector<std::string>{"initialize first", "initialize broken"}));
}

// Sends the process an exit signal from one of the framework's hooks, as the desktop may at that moment.
// Held, it waits for the loop as one that came earlier in start-up does.
class ExitSignalFrom final : public Extension {
public:
    enum class Hook { initialize, exit_requested, exit };
    explicit ExitSignalFrom(Hook hook) : m_hook{hook} {}

    std::string_view name() const override { return "exit-signal"; }
    std::expected<void, std::string> initialize(const AppHandle&, const nlohmann::json&) override {
        raise_from(Hook::initialize);
        return {};
    }
    void on_exit_requested() override { raise_from(Hook::exit_requested); }
    void on_exit(const AppHandle&) override { raise_from(Hook::exit); }

private:
    void raise_from(Hook hook) const {
        if (m_hook == hook) {
            // The tests expect this SIGTERM to end the application with exit code 0 rather than
            // kill the test process.
            std::raise(SIGTERM);
        }
    }

    Hook m_hook;
};

TEST(AppLifecycle, AnExitSignalDuringStartUpEndsItWithoutWindowsOrSetup) {
    std::vector<std::string> log;
    bool setup_ran = false;

    Builder builder;
    builder.extension(std::make_unique<HookRecorder>("first", log))
        .extension(std::make_unique<ExitSignalFrom>(ExitSignalFrom::Hook::initialize))
        .setup([&](const AppHandle&) { setup_ran = true; })
        .on_exit([&](const AppHandle&) { log.push_back("exit hook"); });
    const int exit_code =
        testing::run_test_application(two_windows("http://127.0.0.1:9"), std::move(builder).parts());

    // A signal raised in initialize skips the rest of start-up: no window is created and setup
    // never runs, yet the app's exit hook and then the extensions' on_exit still run, with neither
    // window existing.
    EXPECT_EQ(exit_code, 0);
    EXPECT_FALSE(setup_ran);
    EXPECT_EQ(log, (std::vector<std::string>{"initialize first", "exit hook", "exit: main gone, pill gone"}));
}

// A restart's exit holds the exit signals for the new image; this test starts none, so it takes the held one
// itself and unblocks them again: children that later tests start would inherit the blocked signals.
class LetGoOfHeldSignals {
public:
    LetGoOfHeldSignals() = default;
    ~LetGoOfHeldSignals() {
        const timespec now{};
        // Drains each exit signal still pending, polling with a zero timeout so sigtimedwait
        // returns at once when none is left, and only then unblocks the set; unblocking first
        // would deliver a held signal instead of discarding it.
        while (sigtimedwait(&m_signals, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_UNBLOCK, &m_signals, nullptr);
    }
    LetGoOfHeldSignals(const LetGoOfHeldSignals&) = delete;
    LetGoOfHeldSignals& operator=(const LetGoOfHeldSignals&) = delete;

private:
    // The exit signal set, taken from glib::exit_signal_set.
    sigset_t m_signals = glib::exit_signal_set();
};

TEST(AppLifecycle, AnExitSignalDuringARestartsExitMakesItAPlainExit) {
    // GTK must be initialized before gtk::Application::create below; the test stops if it cannot
    // be.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // As the exit begins, before the loop has returned, and from the exit hooks, once the signals are held.
    const struct {
        const char* name;
        ExitSignalFrom::Hook hook;
    } cases[] = {{"as the exit begins", ExitSignalFrom::Hook::exit_requested},
                 {"from the exit hooks", ExitSignalFrom::Hook::exit}};
    for (const auto& [name, hook] : cases) {
        SCOPED_TRACE(name);
        Builder builder;
        // Setup asks for a restart, so each case's signal arrives during a restart's exit.
        builder.extension(std::make_unique<ExitSignalFrom>(hook)).setup([](const AppHandle& app) {
            app.request_restart();
        });
        auto application =
            gtk::Application::create(two_windows("http://127.0.0.1:9"), std::move(builder).parts());
        ASSERT_TRUE(application.has_value()) << application.error();
        glib::ExitSignalWatch exit_signals;
        // Declared after exit_signals, it is destroyed first, so held signals are drained and
        // unblocked while the watch still exists.
        const LetGoOfHeldSignals let_go;

        const auto exit_code = (*application)->run(exit_signals);

        EXPECT_EQ(exit_code, 0);
        EXPECT_FALSE((*application)->restart_requested());
    }
}

// Answers every dialog that opens while it lives with CANCEL, and counts them: a dialog left open during
// the exit would otherwise wait for a user that never comes.
class DialogCanceller {
public:
    // Polls every 100 ms on the default main context, so dialogs are cancelled only while that
    // context's loop runs.
    DialogCanceller() : m_source{g_timeout_add(100, cancel_open_dialogs, this)} {}
    ~DialogCanceller() { g_source_remove(m_source); }
    DialogCanceller(const DialogCanceller&) = delete;
    DialogCanceller& operator=(const DialogCanceller&) = delete;

    int cancelled() const { return m_cancelled; }

private:
    static gboolean cancel_open_dialogs(gpointer self) {
        const glib::GListPtr toplevels{gtk_window_list_toplevels()};
        for (auto* item = toplevels.get(); item != nullptr; item = item->next) {
            if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
                gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
                ++static_cast<DialogCanceller*>(self)->m_cancelled;
            }
        }
        return G_SOURCE_CONTINUE;
    }

    guint m_source;
    int m_cancelled = 0;
};

TEST(AppLifecycle, APrintStillQueuedWhenTheExitBeginsOpensNoDialog) {
    const DialogCanceller dialogs;
    std::shared_ptr<testing::Answer> printed;
    std::chrono::steady_clock::time_point exit_requested_at;

    Builder builder;
    builder.setup([&](const AppHandle& app) {
        // As the bridge hands on the main page's call: the print waits in the loop's queue.
        auto print = testing::make_call(app, "plugin:webview|print", nlohmann::json::object());
        printed = print.answer;
        dynamic_cast<gtk::Application&>(app.runtime())
            .route(print.call, CallOrigin{.local = true, .url = "http://127.0.0.1:9"});
        exit_requested_at = std::chrono::steady_clock::now();
        app.request_exit(0);
    });
    const int exit_code =
        testing::run_test_application(two_windows("http://127.0.0.1:9"), std::move(builder).parts());

    EXPECT_EQ(exit_code, 0);
    // The exit must not wait on the print: five seconds bounds the time from the request to run's
    // return.
    EXPECT_LT(std::chrono::steady_clock::now() - exit_requested_at, std::chrono::seconds{5});
    EXPECT_EQ(dialogs.cancelled(), 0);
    ASSERT_TRUE(printed);
    EXPECT_EQ(printed->count, 1);
    // The queued print is still answered exactly once, with a null value, and no dialog was ever
    // shown.
    EXPECT_EQ(printed->value, nlohmann::json(nullptr));
}

// Lists the processes whose parent is this test and whose command name begins WebKitWebProces,
// read from each numeric /proc entry's stat file.
std::vector<pid_t> web_processes() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator{"/proc"}) {
        if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process that ends while it is read fails the stream (a stream buffer iterator would throw).
        std::ifstream stat{entry.path() / "stat"};
        std::string text;
        std::getline(stat, text);
        const auto open = text.find('(');
        // The name ends at the last ')', since the name itself may contain parentheses.
        const auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        const auto name = text.substr(open + 1, close - open - 1);
        // Past ')' come a space, the one-letter state and a space, so the parent id starts four
        // characters on: for "77 (WebKitWebProces) S 12 ..." stoi reads 12 and stops at the next
        // space.
        const auto parent = std::stoi(text.substr(close + 4));
        // The kernel cuts command names to 15 characters, hence the shortened prefix.
        if (parent == getpid() && name.starts_with("WebKitWebProces")) {
            found.push_back(std::stoi(entry.path().filename().string()));
        }
    }
    return found;
}

// What CrashOnceLoaded saw: how many web processes it killed, and each window's page before the
// crash and after the reload, in window creation order.
struct CrashRecord {
    std::size_t web_processes_before = 0;
    std::vector<std::string> pages_before;
    std::vector<std::string> pages_after;
};

// Kills the web processes, as a crash would, once every window has loaded its page, and ends the
// application once every window has loaded its page again.
class CrashOnceLoaded final : public Extension {
public:
    explicit CrashOnceLoaded(CrashRecord& record) : m_record{record} {}
    std::string_view name() const override { return "crash-once-loaded"; }
    void on_window_created(const AppHandle& app, Window& window) override {
        // Each created window stores the handle again; it is used later to request the exit.
        m_app = app;
        auto* view = static_cast<gtk::AppWindow&>(window).web_view();
        m_loads.push_back(Loads{view, {}});
        // The view is registered before connecting, so the handler always finds it in m_loads.
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    }
    void on_exit(const AppHandle&) override {
        for (const auto& loads : m_loads) {
            g_signal_handlers_disconnect_by_data(loads.view, this);
        }
    }

private:
    struct Loads {
        WebKitWebView* view;
        std::vector<std::string> pages; // each page it finished loading
    };

    // True when every window has finished at least times loads; with no window yet, all_of on the
    // empty list makes it true.
    bool every_window_loaded(std::size_t times) const {
        return std::ranges::all_of(m_loads, [&](const Loads& loads) { return loads.pages.size() >= times; });
    }
    std::vector<std::string> last_pages() const {
        std::vector<std::string> pages;
        for (const auto& loads : m_loads) {
            // back() needs one finished load per window, which the callers' every_window_loaded
            // checks ensure.
            pages.push_back(loads.pages.back());
        }
        return pages;
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
        auto& watch = *static_cast<CrashOnceLoaded*>(self);
        if (event != WEBKIT_LOAD_FINISHED) {
            return;
        }
        std::ranges::find(watch.m_loads, view, &Loads::view)->pages.push_back(webkit_web_view_get_uri(view));
        auto& record = watch.m_record;
        // First phase, once each window has one finished load: save the pages, count this test's
        // web processes, and SIGKILL each of them as a crash would.
        if (record.pages_before.empty() && watch.every_window_loaded(1)) {
            record.pages_before = watch.last_pages();
            const auto processes = web_processes();
            record.web_processes_before = processes.size();
            for (const auto pid : processes) {
                ::kill(pid, SIGKILL);
            }
        } else if (!record.pages_before.empty() && record.pages_after.empty() &&
                   watch.every_window_loaded(2)) {
            // Second phase, after the crash was recorded and once every window finished a second
            // load: save those pages once and end the application.
            record.pages_after = watch.last_pages();
            watch.m_app->request_exit(0);
        }
    }

    CrashRecord& m_record;
    std::optional<AppHandle> m_app;
    std::vector<Loads> m_loads;
};

TEST(AppLifecycle, TheWindowsShareOneWebProcessAndEachShowsItsPageAgainAfterItCrashes) {
    testing::LocalHttpServer server{fixtures};
    std::vector<BrowserFailureKind> main_failures;
    CrashRecord record;

    Builder builder;
    builder.extension(std::make_unique<CrashOnceLoaded>(record)).setup([&](const AppHandle& handle) {
        ASSERT_TRUE(handle
                        .add_browser_failure_handler(
                            "main", [&](BrowserFailureKind kind) { main_failures.push_back(kind); })
                        .has_value());
    });
    // Four windows and a 30-second limit, since every page has to load, crash and reload before
    // the exit.
    const int exit_code = testing::run_test_application(blank_windows(server.origin(), 4),
                                                        std::move(builder).parts(), std::chrono::seconds{30});

    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(record.web_processes_before, 1U);
    // The crash is reported once; a relaunch that a busy machine slows down may be reported unresponsive too.
    EXPECT_THAT(main_failures, ::testing::Contains(BrowserFailureKind::crashed).Times(1));
    EXPECT_THAT(main_failures, ::testing::Each(::testing::AnyOf(BrowserFailureKind::crashed,
                                                                BrowserFailureKind::unresponsive)));
    EXPECT_EQ(record.pages_before.size(), 4U);
    EXPECT_EQ(record.pages_after, record.pages_before);
}

} // namespace
} // namespace trellis
