#include "framework/gtk/application.hpp"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "framework/facilities/event_extension.hpp"
#include "framework/glib/exit_signals.hpp"
#include "framework/glib/main_thread.hpp"
#include "framework/gtk/builtin_facilities.hpp"
#include "framework/gtk/cookie_store.hpp"
#include "framework/gtk/navigation_request.hpp"
#include "framework/gtk/web_process_tie.hpp"
#include "framework/runtime/error_line.hpp"
#include "framework/values/json_text.hpp"

namespace trellis::gtk {
namespace {

constexpr std::string_view link_hosts_placeholder = "/*@trellis-link-hosts@*/ null";

std::size_t worker_count() {
    return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

std::optional<std::filesystem::path> folder_or_none(const char* folder) {
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path{folder};
}

// The page scripts in order, with the link hosts written into the core script.
std::vector<std::string> prepare_page_scripts(const ApplicationContext& context,
                                              const std::vector<std::string>& link_hosts) {
    std::vector<std::string> scripts;
    if (!context.page_api_scripts) {
        return scripts;
    }
    const auto hosts = link_hosts.empty() ? std::string{"null"} : to_script_literal(link_hosts);
    for (const auto script : *context.page_api_scripts) {
        std::string text{script};
        if (const auto at = text.find(link_hosts_placeholder); at != std::string::npos) {
            text.replace(at, link_hosts_placeholder.size(), hosts);
        }
        scripts.push_back(std::move(text));
    }
    return scripts;
}

// Events reach the page API as data, the JSON text of [event, payload], never inside script source: a
// script of its own for every event would be compiled anew each time and kept by the engine.
constexpr std::string_view deliver_event_body =
    "window.__TRELLIS__ && window.__TRELLIS__.event.__deliver(message);";

std::string event_message(std::string_view event, const JsonText& payload) {
    const auto event_text = to_script_literal(event);
    std::string message;
    message.reserve(event_text.size() + payload.text.size() + 3);
    message.append("[").append(event_text).append(",").append(payload.text).append("]");
    return message;
}

std::string event_message(std::string_view event, const nlohmann::json& payload) {
    return event_message(event, JsonText{to_script_literal(payload)});
}

// Takes the application down on the thread that made it, the only one its windows and engine may be touched
// from. The exit path leaves the main thread as the last owner; a thread that still holds the application
// after it (a task that outran the exit's waits) hands the destruction to the main loop.
class DestroyOnCreatingThread {
public:
    void operator()(Application* application) const {
        std::unique_ptr<Application> owned{application};
        if (std::this_thread::get_id() != m_creating_thread) {
            glib::post_to_main_loop([owned = std::move(owned)] {});
        }
    }

private:
    std::thread::id m_creating_thread = std::this_thread::get_id();
};

template <class Action>
void guarded(std::string_view what, Action&& action) {
    // Called from GLib callbacks: nothing may leave by exception.
    try {
        action();
    } catch (const std::exception& error) {
        write_error_line("[trellis] " + std::string{what} + " failed: " + error.what());
    } catch (...) {
        write_error_line("[trellis] " + std::string{what} + " failed");
    }
}

} // namespace

std::expected<std::shared_ptr<Application>, std::string>
Application::create(ApplicationContext context, ApplicationParts parts,
                    const std::filesystem::path& web_process_modules) {
    auto app_url = context.app_url();
    if (!app_url) {
        return std::unexpected{"the configuration names no front-end URL: " + app_url.error()};
    }
    return std::shared_ptr<Application>{
        new Application{std::move(context), std::move(parts), std::move(*app_url), web_process_modules},
        DestroyOnCreatingThread{}};
}

Application::Application(ApplicationContext context, ApplicationParts parts, Url app_url,
                         const std::filesystem::path& web_process_modules)
    : m_context{std::move(context)}, m_parts{std::move(parts)}, m_app_url{std::move(app_url)},
      m_local_origin{m_app_url.origin()}, m_page_scripts{prepare_page_scripts(m_context,
                                                                              m_parts.page_link_hosts)},
      m_router{[this](std::string_view command, std::string_view window_label, std::string_view webview_label,
                      const CallOrigin& origin) {
                   const auto caller =
                       origin.local ? CallerOrigin::local() : CallerOrigin::remote(origin.url);
                   return m_context.authority.allows(command, window_label, webview_label, caller);
               },
               m_parts.invoke_handler, m_context.authority.gates_application_commands()},
      m_workers{worker_count()}, m_web_context{glib::adopt(webkit_web_context_new())}, m_loop{g_main_loop_new(
                                                                                           nullptr, FALSE)},
      m_data_home{folder_or_none(g_get_user_data_dir())}, m_config_home{
                                                              folder_or_none(g_get_user_config_dir())} {
    m_extensions.push_back(std::make_unique<EventExtension>(
        m_listeners, [this](std::string_view label, std::string_view event, const nlohmann::json& payload) {
            emit_to(label, event, payload);
        }));
    for (auto& facility : make_builtin_facilities(*this)) {
        m_extensions.push_back(std::move(facility));
    }
    for (auto& extension : m_parts.extensions) {
        m_extensions.push_back(std::move(extension));
    }
    m_parts.extensions.clear();
    for (const auto& extension : m_extensions) {
        m_router.add_extension(*extension);
    }
    register_bridge_scheme(m_web_context.get(), *this);
    keep_cookies(m_web_context.get());
    if (!web_process_modules.empty()) {
        tie_web_processes_to_this_process(m_web_context.get(), web_process_modules);
    }
}

Application::~Application() = default;

std::expected<int, std::string> Application::run(glib::ExitSignalWatch& exit_signals) {
    if (auto initialized = initialize_extensions(); !initialized) {
        return std::unexpected{initialized.error()};
    }
    glib::post_to_main_loop([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->create_windows_and_set_up();
        }
    });
    // How the desktop ends a session (and a terminal an application): the same exit as the pages' own. Once
    // the exit has begun, further signals are dropped (it is bounded and must not be cut short), except that
    // one during a restart's exit makes it a plain exit.
    const auto forwarding = exit_signals.forward_to([this] { on_exit_signal(); });
    g_main_loop_run(m_loop.get());
    if (m_restart_requested) {
        // GLib passes a signal on to the loop through a thread of its own, which the exit could outrun: held
        // instead, one that comes is known for certain before the new image starts.
        exit_signals.hold_for_restart();
    }
    shut_down();
    if (m_restart_requested && exit_signals.signal_held()) {
        m_restart_requested = false;
    }
    return m_exit_code;
}

std::expected<void, std::string> Application::initialize_extensions() {
    const AppHandle app{shared_from_this()};
    for (const auto& extension : m_extensions) {
        std::expected<void, std::string> result;
        try {
            result = extension->initialize(app, m_context.facility_settings(extension->name()));
        } catch (const std::exception& error) {
            result = std::unexpected{std::string{error.what()}};
        }
        if (!result) {
            return std::unexpected{"the " + std::string{extension->name()} +
                                   " facility could not be initialised: " + result.error()};
        }
    }
    return {};
}

void Application::create_windows_and_set_up() {
    if (m_ending) {
        return; // ended before the loop first ran (an exit signal during start-up)
    }
    for (const auto& definition : m_context.window_definitions()) {
        if (!definition.create) {
            continue;
        }
        if (auto created = create_window(definition); !created) {
            write_error_line("[trellis] window " + definition.label +
                             " could not be created: " + created.error());
            end(101, false);
            return;
        }
    }
    if (m_parts.setup) {
        guarded("the setup hook", [&] { m_parts.setup(AppHandle{shared_from_this()}); });
    }
}

std::expected<void, std::string> Application::create_window(const WindowDefinition& definition) {
    if (m_windows.contains(definition.label)) {
        return std::unexpected{"a window with this label already exists"};
    }
    auto page = resolve_page(definition.url, m_app_url);
    if (!page) {
        return std::unexpected{page.error()};
    }
    WebViewSetup setup{m_web_context.get(), related_view(), {}};
    for (const auto& script : m_page_scripts) {
        setup.page_scripts.push_back(script);
    }
    auto window = std::make_shared<AppWindow>(definition, setup, m_context.window_icon, *this);
    m_windows.emplace(definition.label, window);
    const AppHandle app{shared_from_this()};
    for (const auto& extension : m_extensions) {
        guarded("a window-created hook", [&] { extension->on_window_created(app, *window); });
    }
    window->load(page->serialize());
    if (definition.visible) {
        window->show(definition.focus && definition.focusable);
    }
    return {};
}

WebKitWebView* Application::related_view() const {
    for (const auto& [label, window] : m_windows) {
        if (!window->is_destroyed()) {
            return window->web_view();
        }
    }
    return nullptr;
}

std::shared_ptr<AppWindow> Application::app_window(std::string_view label) const {
    const auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second;
}

std::vector<std::string> Application::window_labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, window] : m_windows) {
        labels.push_back(label);
    }
    return labels;
}

std::optional<bool> Application::window_visible(std::string_view label) const {
    const auto window = app_window(label);
    return window ? std::optional<bool>{window->is_visible()} : std::nullopt;
}

std::shared_ptr<Window> Application::window(std::string_view label) const {
    return app_window(label);
}

void Application::emit(std::string_view event, const nlohmann::json& payload) {
    emit_json_text(event, JsonText{to_script_literal(payload)});
}

void Application::emit_json_text(std::string_view event, JsonText payload) {
    // Serialised on the caller's thread: the UI thread only hands the message over.
    glib::post_to_main_thread(
        [weak = weak_from_this(), event = std::string{event}, message = event_message(event, payload)] {
            if (const auto self = weak.lock()) {
                self->deliver_event(self->m_listeners.listening_webviews(event), event, message);
            }
        });
}

void Application::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
    glib::post_to_main_thread([weak = weak_from_this(), label = std::string{label},
                               event = std::string{event}, message = event_message(event, payload)] {
        if (const auto self = weak.lock()) {
            self->deliver_event({label}, event, message);
        }
    });
}

void Application::deliver_event(std::vector<std::string> labels, const std::string& event,
                                const std::string& message) {
    for (const auto& label : labels) {
        // Only pages that listen get events; a page that has not registered a listener has nothing to run
        // them.
        if (const auto window = app_window(label); window && m_listeners.is_listening(label, event)) {
            window->call_page_function(deliver_event_body, "message", message);
        }
    }
}

std::expected<std::filesystem::path, std::string> Application::app_local_data_dir() const {
    if (!m_data_home) {
        return std::unexpected{"unknown path"};
    }
    return *m_data_home / m_context.config.identifier;
}

std::expected<std::filesystem::path, std::string> Application::app_config_dir() const {
    if (!m_config_home) {
        return std::unexpected{"unknown path"};
    }
    return *m_config_home / m_context.config.identifier;
}

std::string Application::package_version() const {
    return m_context.package.version.to_string();
}

std::string Application::browser_engine_version() const {
    return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
           "." + std::to_string(webkit_get_micro_version());
}

std::expected<void, std::string> Application::add_browser_failure_handler(std::string_view label,
                                                                          BrowserFailureHandler handler) {
    if (!m_windows.contains(label)) {
        return std::unexpected{"no window is labelled " + std::string{label}};
    }
    m_failure_handlers[std::string{label}].push_back(std::move(handler));
    return {};
}

void Application::spawn(std::move_only_function<void()> task) {
    m_workers.post(std::move(task));
}

void Application::request_exit(int code) {
    glib::post_to_main_thread([weak = weak_from_this(), code] {
        if (const auto self = weak.lock()) {
            self->end(code, false);
        }
    });
}

void Application::request_restart() {
    glib::post_to_main_thread([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->end(0, true);
        }
    });
}

void Application::dispatch_menu_event(std::string_view item_id) {
    glib::post_to_main_thread([weak = weak_from_this(), item_id = std::string{item_id}] {
        const auto self = weak.lock();
        if (self && self->m_parts.menu_event_handler) {
            guarded("the menu-event handler",
                    [&] { self->m_parts.menu_event_handler(AppHandle{self}, item_id); });
        }
    });
}

void Application::end(int exit_code, bool restart) {
    if (m_ending) {
        return;
    }
    m_ending = true;
    m_exit_code = exit_code;
    m_restart_requested = restart;
    g_main_loop_quit(m_loop.get());
    for (const auto& extension : m_extensions) {
        guarded("an exit-request hook", [&] { extension->on_exit_requested(); });
    }
}

void Application::on_exit_signal() {
    // The desktop ends the session: a restart that has begun would come back in a session that is going.
    m_restart_requested = false;
    end(0, false);
}

void Application::shut_down() {
    if (!m_loop) {
        return;
    }
    // The on-exit hooks see the windows that still exist (the last one closed by the user included).
    const AppHandle app{shared_from_this()};
    if (m_parts.exit_hook) {
        guarded("the exit hook", [&] { m_parts.exit_hook(app); });
    }
    for (const auto& extension : m_extensions) {
        guarded("an exit hook", [&] { extension->on_exit(app); });
    }
    m_workers.shut_down();
    glib::drain_main_thread_tasks();
    auto windows = std::move(m_windows);
    m_windows.clear();
    windows.clear();
    glib::drain_main_thread_tasks();
    for (const auto& extension : m_extensions) {
        guarded("a windows-gone hook", [&] { extension->on_windows_gone(); });
    }
    m_loop.reset();
}

bool Application::on_close_requested(std::string_view label) {
    // The last window closing ends the application; it stays until the exit hooks have seen it.
    if (m_windows.size() == 1 && m_windows.contains(label)) {
        end(0, false);
        return false;
    }
    if (const auto window = app_window(label)) {
        const AppHandle app{shared_from_this()};
        for (const auto& extension : m_extensions) {
            guarded("a window-closing hook", [&] { extension->on_window_closing(app, *window); });
        }
    }
    return true;
}

void Application::close_window(std::string_view label) {
    // Not through the toolkit's close: it ignores a window that was never shown, and drops the request while
    // a dialog holds the input.
    const auto window = app_window(label);
    if (window && on_close_requested(label)) {
        window->destroy();
    }
}

void Application::on_destroyed(std::string_view label) {
    const auto found = m_windows.find(label);
    if (found == m_windows.end()) {
        return;
    }
    // Released from the loop later: this runs inside the window's own destroy signal.
    glib::post_to_main_loop([window = std::move(found->second)] {});
    m_windows.erase(found);
    m_failure_handlers.erase(std::string{label});
    m_listeners.forget_page(label);
    for (const auto& extension : m_extensions) {
        extension->on_page_gone(label);
    }
    if (m_windows.empty()) {
        end(m_exit_code, m_restart_requested);
    }
}

void Application::on_window_changed(std::string_view label) {
    // The desktop may report a window's new size before the new state that caused it (maximised): the
    // extensions look once the events that came together have all been handled.
    const bool first = m_changed_windows.empty();
    m_changed_windows.emplace(label);
    if (first) {
        glib::post_when_idle([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->report_window_changes();
            }
        });
    }
}

void Application::report_window_changes() {
    const auto labels = std::exchange(m_changed_windows, {});
    const AppHandle app{shared_from_this()};
    for (const auto& label : labels) {
        const auto window = app_window(label);
        if (!window || window->is_destroyed()) {
            continue;
        }
        for (const auto& extension : m_extensions) {
            guarded("a window-changed hook", [&] { extension->on_window_changed(app, *window); });
        }
    }
}

void Application::on_page_committed(std::string_view label) {
    m_listeners.forget_page(label);
    for (const auto& extension : m_extensions) {
        extension->on_page_gone(label);
    }
}

void Application::on_browser_failure(std::string_view label, BrowserFailureKind kind) {
    const auto found = m_failure_handlers.find(label);
    if (found == m_failure_handlers.end()) {
        return;
    }
    // A copy: a handler may add another.
    const auto handlers = found->second;
    for (const auto& handler : handlers) {
        guarded("a browser-failure handler", [&] { handler(kind); });
    }
}

bool Application::on_navigation(const NavigationRequest& request) {
    for (const auto& extension : m_extensions) {
        bool allowed = false; // a hook that fails refuses the navigation
        guarded("a navigation hook", [&] { allowed = extension->on_navigation(request); });
        if (!allowed) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<AppWindow> Application::window_of(WebKitWebView* view) const {
    for (const auto& [label, window] : m_windows) {
        if (window->web_view() == view) {
            return window;
        }
    }
    return nullptr;
}

std::optional<std::string> Application::refusal(std::string_view command, std::string_view window_label,
                                                const CallOrigin& origin) const {
    // A window has one webview, labelled as the window.
    return m_router.refusal(command, window_label, window_label, origin);
}

void Application::route(InvokeCall& call, const CallOrigin& origin) {
    m_router.route(call, origin);
}

void Application::follow_link(AppWindow& window, const std::string& url) {
    // The page API hands over only links that the user clicked. The window loads the address as the hooks
    // read it, and nothing that they cannot read.
    const auto request = make_navigation_request(window.label(), url.c_str(), true);
    if (request && on_navigation(*request)) {
        window.load(request->url);
    }
}

std::expected<void, std::string> Application::open_window(const WindowDefinition& definition) {
    const auto page = resolve_page(definition.url, m_app_url);
    if (!page) {
        return std::unexpected{page.error()};
    }
    // Ask the hooks before the window exists: a page they turn away would leave an empty window.
    const auto url = page->serialize();
    const auto request = make_navigation_request(definition.label, url.c_str(), false);
    if (!request || !on_navigation(*request)) {
        return std::unexpected{"the navigation to " + url + " was refused, so no window was opened"};
    }
    return create_window(definition);
}

} // namespace trellis::gtk
