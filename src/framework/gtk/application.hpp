#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "framework/bridge/command_router.hpp"
#include "framework/facilities/event_listeners.hpp"
#include "framework/glib/exit_signals.hpp"
#include "framework/glib/gobject_ptr.hpp"
#include "framework/gtk/app_window.hpp"
#include "framework/gtk/bridge_scheme.hpp"
#include "framework/gtk/facility_host.hpp"
#include "framework/runtime/app_runtime.hpp"
#include "framework/runtime/application_parts.hpp"
#include "framework/runtime/state_registry.hpp"
#include "framework/runtime/worker_pool.hpp"
#include "framework/settings/application_context.hpp"

namespace trellis::gtk {

// The running application on GTK and WebKitGTK: windows, bridge, events, worker pool and lifecycle.
// Created and run on the main thread after the toolkit is initialised; methods marked any_thread may be
// called from anywhere, the rest on the main thread.
class Application final : public AppRuntime,
                          public WindowObserver,
                          public BridgeHost,
                          public FacilityHost,
                          public std::enable_shared_from_this<Application> {
public:
    // An error when the context names no front-end URL. Whichever owner lets go last, the application is
    // destroyed on the thread that created it, or not at all once that thread's main loop has ended. With a
    // `web_process_modules` folder (see web_process_tie.hpp), the engine's web processes end with this one.
    [[nodiscard]] static std::expected<std::shared_ptr<Application>, std::string>
    create(ApplicationContext context, ApplicationParts parts,
           const std::filesystem::path& web_process_modules = {});

    ~Application() override;

    // Initialises the extensions, runs the event loop (windows, then the setup hook) and shuts down. Answers
    // the exit code, or an error text when start-up failed (exit code 101). The signals of `exit_signals`
    // end the loop as request_exit(0) does; one taken in before the loop ran ends it before the windows are
    // made, and one during a restart's exit makes it a plain exit. After a restart's exit the signals stay
    // held, for the new image.
    [[nodiscard]] std::expected<int, std::string> run(glib::ExitSignalWatch& exit_signals);
    bool restart_requested() const { return m_restart_requested; }

    [[trellis::any_thread]] void emit_to(std::string_view label, std::string_view event,
                                         const nlohmann::json& payload);

    // AppRuntime
    std::optional<bool> window_visible(std::string_view label) const override;
    std::shared_ptr<Window> window(std::string_view label) const override;
    void emit(std::string_view event, const nlohmann::json& payload) override;
    void emit_json_text(std::string_view event, JsonText payload) override;
    [[nodiscard]] std::expected<std::filesystem::path, std::string> app_local_data_dir() const override;
    [[nodiscard]] std::expected<std::filesystem::path, std::string> app_config_dir() const override;
    std::string package_version() const override;
    std::string browser_engine_version() const override;
    [[nodiscard]] std::expected<void, std::string>
    add_browser_failure_handler(std::string_view label, BrowserFailureHandler handler) override;
    StateRegistry& state() override { return m_state; }
    void spawn(std::move_only_function<void()> task) override;
    void request_exit(int code) override;
    void request_restart() override;
    void dispatch_menu_event(std::string_view item_id) override;

    // WindowObserver
    bool on_close_requested(std::string_view label) override;
    void on_destroyed(std::string_view label) override;
    void on_window_changed(std::string_view label) override;
    void on_page_committed(std::string_view label) override;
    void on_browser_failure(std::string_view label, BrowserFailureKind kind) override;
    bool on_navigation(const NavigationRequest& request) override;

    // BridgeHost
    std::shared_ptr<AppWindow> window_of(WebKitWebView* view) const override;
    const std::string& local_origin() const override { return m_local_origin; }
    AppHandle app_handle() override { return AppHandle{shared_from_this()}; }
    std::optional<std::string> refusal(std::string_view command, std::string_view window_label,
                                       const CallOrigin& origin) const override;
    void route(InvokeCall& call, const CallOrigin& origin) override;
    void follow_link(AppWindow& window, const std::string& url) override;

    // FacilityHost (request_exit and dispatch_menu_event above)
    std::shared_ptr<AppWindow> app_window(std::string_view label) const override;
    std::vector<std::string> window_labels() const override;
    [[nodiscard]] std::expected<void, std::string> open_window(const WindowDefinition& definition) override;
    void close_window(std::string_view label) override;
    const ApplicationContext& context() const override { return m_context; }
    std::weak_ptr<FacilityHost> weak_host() override { return weak_from_this(); }

private:
    // Only create() makes one, so that every application has its deleter.
    Application(ApplicationContext context, ApplicationParts parts, Url app_url,
                const std::filesystem::path& web_process_modules);

    [[nodiscard]] std::expected<void, std::string> initialize_extensions();
    void create_windows_and_set_up();
    [[nodiscard]] std::expected<void, std::string> create_window(const WindowDefinition& definition);
    // The webview whose web process a new window's webview joins: any live one.
    WebKitWebView* related_view() const;
    void report_window_changes();
    void deliver_event(std::vector<std::string> labels, const std::string& event, const std::string& message);
    void end(int exit_code, bool restart);
    void on_exit_signal();
    void shut_down();

    ApplicationContext m_context;
    ApplicationParts m_parts;
    Url m_app_url;
    std::string m_local_origin;
    std::vector<std::string> m_page_scripts;
    std::vector<std::unique_ptr<Extension>> m_extensions; // built-in facilities, then the registered ones
    EventListeners m_listeners;
    CommandRouter m_router;
    StateRegistry m_state;
    WorkerPool m_workers;
    glib::GObjectPtr<WebKitWebContext> m_web_context;
    glib::GMainLoopPtr m_loop;
    std::map<std::string, std::shared_ptr<AppWindow>, std::less<>> m_windows;
    std::map<std::string, std::vector<BrowserFailureHandler>, std::less<>> m_failure_handlers;
    std::set<std::string, std::less<>> m_changed_windows; // reported to the extensions when the loop is idle
    std::optional<std::filesystem::path> m_data_home;
    std::optional<std::filesystem::path> m_config_home;
    int m_exit_code = 0;
    bool m_restart_requested = false;
    bool m_ending = false;
};

} // namespace trellis::gtk
