#include "framework/gtk/app_window.hpp"

#include <algorithm>
#include <cmath>

#include "framework/gtk/monitors.hpp"
#include "framework/gtk/navigation_request.hpp"
#include "framework/gtk/page_viewport.hpp"
#include "framework/gtk/rgba_pixbuf.hpp"

namespace trellis::gtk {
namespace {

using UserScriptPtr = std::unique_ptr<WebKitUserScript, glib::Releaser<webkit_user_script_unref>>;

int whole_pixels(double logical) {
    return static_cast<int>(std::lround(logical));
}

glib::GObjectPtr<WebKitWebView> create_web_view(const WebViewSetup& setup) {
    auto content = glib::adopt(webkit_user_content_manager_new());
    for (const auto script_text : setup.page_scripts) {
        const std::string source{script_text};
        const UserScriptPtr script{
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)};
        webkit_user_content_manager_add_script(content.get(), script.get());
    }
    // A related view brings its web context along; the engine refuses to be given both.
    auto* view = setup.related_view != nullptr
                     ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", setup.related_view,
                                    "user-content-manager", content.get(), nullptr)
                     : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", setup.context,
                                    "user-content-manager", content.get(), nullptr);
    return glib::GObjectPtr<WebKitWebView>{WEBKIT_WEB_VIEW(g_object_ref_sink(view))};
}

Area to_area(const Rect& rect) {
    return Area{Position{whole_pixels(rect.x), whole_pixels(rect.y)},
                Size{static_cast<std::uint32_t>(std::max(whole_pixels(rect.width), 0)),
                     static_cast<std::uint32_t>(std::max(whole_pixels(rect.height), 0))}};
}

GdkRGBA to_rgba(const Color& color) {
    return GdkRGBA{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

} // namespace

AppWindow::AppWindow(const WindowDefinition& definition, const WebViewSetup& setup,
                     const std::optional<WindowIcon>& icon, WindowObserver& observer)
    : m_label{definition.label}, m_definition{definition}, m_observer{observer},
      // Toplevels belong to GTK; the extra reference keeps the object valid until this wrapper goes.
      m_window{glib::add_ref(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)))},
      m_web_view{create_web_view(setup)}, m_viewport{glib::add_ref(page_viewport_new())} {
    gtk_container_add(GTK_CONTAINER(m_viewport.get()), GTK_WIDGET(m_web_view.get()));
    gtk_container_add(GTK_CONTAINER(m_window.get()), m_viewport.get());
    // The toolkit measures a window whose content is hidden as an empty one, 200 × 200, and a window of fixed
    // size answers no smaller than that until it is first shown: with its content shown, a hidden window
    // answers its configured size.
    gtk_widget_show(GTK_WIDGET(m_web_view.get()));
    gtk_widget_show(m_viewport.get());
    apply_definition(definition, icon);
    m_always_on_top = definition.alwaysOnTop;
    connect_signals();
}

AppWindow::~AppWindow() {
    g_signal_handlers_disconnect_by_data(m_web_view.get(), this);
    g_signal_handlers_disconnect_by_data(m_window.get(), this);
    if (!m_destroyed) {
        gtk_widget_destroy(GTK_WIDGET(m_window.get()));
    }
}

void AppWindow::apply_definition(const WindowDefinition& definition, const std::optional<WindowIcon>& icon) {
    auto* window = m_window.get();
    auto* view = m_web_view.get();
    gtk_window_set_title(window, definition.title.c_str());
    gtk_window_set_default_size(window, whole_pixels(definition.width), whole_pixels(definition.height));
    gtk_window_set_resizable(window, definition.resizable);
    if (!definition.resizable) {
        // A window the user cannot resize takes its content's size request: make that the configured size.
        gtk_widget_set_size_request(GTK_WIDGET(view), whole_pixels(definition.width),
                                    whole_pixels(definition.height));
    }
    GdkGeometry limits{};
    int hints = 0;
    if (definition.minWidth || definition.minHeight) {
        limits.min_width = whole_pixels(definition.minWidth.value_or(0));
        limits.min_height = whole_pixels(definition.minHeight.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (definition.maxWidth || definition.maxHeight) {
        limits.max_width = whole_pixels(definition.maxWidth.value_or(G_MAXINT16));
        limits.max_height = whole_pixels(definition.maxHeight.value_or(G_MAXINT16));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints != 0) {
        gtk_window_set_geometry_hints(window, nullptr, &limits, static_cast<GdkWindowHints>(hints));
    }
    if (definition.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    } else if (definition.x && definition.y) {
        gtk_window_move(window, whole_pixels(*definition.x), whole_pixels(*definition.y));
    }
    gtk_window_set_decorated(window, definition.decorations);
    gtk_window_set_deletable(window, definition.closable);
    gtk_window_set_keep_above(window, definition.alwaysOnTop);
    gtk_window_set_keep_below(window, definition.alwaysOnBottom);
    if (definition.visibleOnAllWorkspaces) {
        gtk_window_stick(window);
    }
    gtk_window_set_skip_taskbar_hint(window, definition.skipTaskbar);
    gtk_window_set_skip_pager_hint(window, definition.skipTaskbar);
    gtk_window_set_accept_focus(window, definition.focusable);
    gtk_window_set_focus_on_map(window, definition.focus && definition.focusable);
    if (definition.maximized) {
        gtk_window_maximize(window);
    }
    if (definition.fullscreen) {
        gtk_window_fullscreen(window);
    }
    if (definition.transparent) {
        auto* screen = gtk_widget_get_screen(GTK_WIDGET(window));
        if (auto* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
        }
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    } else if (definition.backgroundColor) {
        const auto color = to_rgba(*definition.backgroundColor);
        webkit_web_view_set_background_color(view, &color);
    }
    auto* settings = webkit_web_view_get_settings(view);
    if (definition.userAgent) {
        webkit_settings_set_user_agent(settings, definition.userAgent->c_str());
    }
    webkit_settings_set_enable_developer_extras(settings, definition.devtools.value_or(false));
    webkit_settings_set_enable_javascript(settings, !definition.javascriptDisabled);
    if (icon && icon->width > 0 && icon->rgba.size() == std::size_t{icon->width} * icon->height * 4) {
        // The pixels live in read-only data for the life of the program: no copy needed.
        const auto pixbuf = rgba_pixbuf(icon->rgba, icon->width, icon->height);
        gtk_window_set_icon(window, pixbuf.get());
    }
}

void AppWindow::connect_signals() {
    g_signal_connect(m_window.get(), "realize", G_CALLBACK(on_realize), this);
    g_signal_connect(m_window.get(), "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(m_window.get(), "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window.get(), "window-state-event", G_CALLBACK(on_window_state_event), this);
    g_signal_connect(m_window.get(), "configure-event", G_CALLBACK(on_configure_event), this);
    g_signal_connect(m_web_view.get(), "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_web_view.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_web_view.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(m_web_view.get(), "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed),
                     this);
}

void AppWindow::load(const std::string& uri) {
    if (!m_destroyed) {
        webkit_web_view_load_uri(m_web_view.get(), uri.c_str());
    }
}

void AppWindow::show(bool take_focus) {
    if (m_destroyed) {
        return;
    }
    gtk_widget_show_all(GTK_WIDGET(m_window.get()));
    if (take_focus) {
        gtk_window_present(m_window.get());
    }
}

void AppWindow::destroy() {
    if (!m_destroyed) {
        gtk_widget_destroy(GTK_WIDGET(m_window.get()));
    }
}

void AppWindow::call_page_function(std::string_view body, const char* argument_name,
                                   const std::string& argument) {
    if (m_destroyed) {
        return;
    }
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", argument_name, g_variant_new_string(argument.c_str()));
    // The engine takes its own reference without sinking a floating one, so a floating dictionary would
    // never be freed: one payload lost per event. Sink it here and let ours go after the call.
    const glib::GVariantPtr dictionary{g_variant_ref_sink(g_variant_builder_end(&arguments))};
    webkit_web_view_call_async_javascript_function(m_web_view.get(), body.data(),
                                                   static_cast<gssize>(body.size()), dictionary.get(),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
}

void AppWindow::set_menu_bar(GtkWidget* menu_bar, glib::GObjectPtr<GtkAccelGroup> accelerators) {
    if (m_destroyed) {
        return;
    }
    if (!m_content) {
        // The webview's viewport sits directly in the window until the first menu bar needs a place above it.
        m_content = glib::add_ref(GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)));
        gtk_container_remove(GTK_CONTAINER(m_window.get()), m_viewport.get());
        gtk_box_pack_end(m_content.get(), m_viewport.get(), TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(m_window.get()), GTK_WIDGET(m_content.get()));
        gtk_widget_show(GTK_WIDGET(m_content.get()));
    }
    if (m_menu_bar) {
        gtk_widget_destroy(m_menu_bar.get());
        m_menu_bar.reset();
    }
    if (m_menu_accelerators) {
        gtk_window_remove_accel_group(m_window.get(), m_menu_accelerators.get());
        m_menu_accelerators.reset();
    }
    if (menu_bar != nullptr) {
        m_menu_bar = glib::add_ref(menu_bar);
        gtk_box_pack_start(m_content.get(), menu_bar, FALSE, FALSE, 0);
        gtk_widget_show_all(menu_bar);
    }
    if (accelerators) {
        gtk_window_add_accel_group(m_window.get(), accelerators.get());
        m_menu_accelerators = std::move(accelerators);
    }
}

bool AppWindow::is_visible() const {
    return !m_destroyed && gtk_widget_get_visible(GTK_WIDGET(m_window.get()));
}

void AppWindow::set_visible(bool visible) {
    if (m_destroyed) {
        return;
    }
    if (visible) {
        show(false);
    } else {
        gtk_widget_hide(GTK_WIDGET(m_window.get()));
    }
}

Size AppWindow::size() const {
    int width = 0;
    int height = 0;
    if (!m_destroyed) {
        gtk_window_get_size(m_window.get(), &width, &height);
    }
    return Size{static_cast<std::uint32_t>(std::max(width, 0)),
                static_cast<std::uint32_t>(std::max(height, 0))};
}

void AppWindow::set_size(Size size) {
    if (m_destroyed) {
        return;
    }
    const auto width = static_cast<int>(size.width);
    const auto height = static_cast<int>(size.height);
    gtk_window_resize(m_window.get(), width, height);
    if (!gtk_widget_get_mapped(GTK_WIDGET(m_window.get()))) {
        m_placed_off_screen.size = size;
    }
    // A window hidden maximised or fullscreen comes back, once restored, to the size its surface was left
    // with: the toolkit drops the size asked for when it shows the window maximised.
    if (is_hidden_after_shown()) {
        gdk_window_resize(gtk_widget_get_window(GTK_WIDGET(m_window.get())), width, height);
    }
}

Position AppWindow::position() const {
    int x = 0;
    int y = 0;
    if (m_destroyed) {
        return Position{x, y};
    }
    if (is_hidden_after_shown()) {
        // A place set since stands, though the window manager may move the surface there only later.
        if (m_placed_off_screen.position) {
            return *m_placed_off_screen.position;
        }
        // The toolkit answers where it would place the window on a first show; the window comes back where
        // its surface was left.
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(m_window.get())), &x, &y);
    } else {
        gtk_window_get_position(m_window.get(), &x, &y);
    }
    return Position{x, y};
}

void AppWindow::set_position(Position position) {
    if (m_destroyed) {
        return;
    }
    gtk_window_move(m_window.get(), position.x, position.y);
    if (!gtk_widget_get_mapped(GTK_WIDGET(m_window.get()))) {
        m_placed_off_screen.position = position;
    }
    // The toolkit places a window only when it is first shown: one hidden after that comes back where its
    // surface was left, so the surface is moved there now.
    if (is_hidden_after_shown()) {
        gdk_window_move(gtk_widget_get_window(GTK_WIDGET(m_window.get())), position.x, position.y);
    }
}

Size AppWindow::normal_size() const {
    if (m_placed_off_screen.size) {
        return *m_placed_off_screen.size;
    }
    const bool on_screen_normal =
        gtk_widget_get_mapped(GTK_WIDGET(m_window.get())) && !m_maximized && !m_fullscreen;
    return !on_screen_normal && m_normal_size ? *m_normal_size : size();
}

bool AppWindow::is_hidden_after_shown() const {
    auto* widget = GTK_WIDGET(m_window.get());
    return gtk_widget_get_realized(widget) && !gtk_widget_get_mapped(widget);
}

void AppWindow::set_maximized(bool maximized) {
    if (m_destroyed) {
        return;
    }
    if (maximized) {
        gtk_window_maximize(m_window.get());
    } else {
        gtk_window_unmaximize(m_window.get());
    }
    if (!gtk_widget_get_mapped(GTK_WIDGET(m_window.get()))) {
        m_maximized = maximized; // no window manager reports on a window off screen
    }
}

void AppWindow::set_fullscreen(bool fullscreen) {
    if (m_destroyed) {
        return;
    }
    if (fullscreen) {
        gtk_window_fullscreen(m_window.get());
    } else {
        gtk_window_unfullscreen(m_window.get());
    }
    if (!gtk_widget_get_mapped(GTK_WIDGET(m_window.get()))) {
        m_fullscreen = fullscreen;
    }
}

void AppWindow::set_always_on_top(bool always_on_top) {
    if (!m_destroyed) {
        gtk_window_set_keep_above(m_window.get(), always_on_top);
        m_always_on_top = always_on_top;
    }
}

bool AppWindow::is_decorated() const {
    return !m_destroyed && gtk_window_get_decorated(m_window.get());
}

double AppWindow::scale_factor() const {
    return m_destroyed ? 1.0 : gtk_widget_get_scale_factor(GTK_WIDGET(m_window.get()));
}

std::vector<Area> AppWindow::work_areas() const {
    std::vector<Area> areas;
    if (m_destroyed) {
        return areas;
    }
    auto* display = gtk_widget_get_display(GTK_WIDGET(m_window.get()));
    if (const auto primary = primary_monitor_of(display)) {
        areas.push_back(to_area(primary->work_area));
    }
    for (const auto& monitor : all_monitors(display)) {
        if (const auto area = to_area(monitor.work_area); std::ranges::find(areas, area) == areas.end()) {
            areas.push_back(area);
        }
    }
    return areas;
}

void AppWindow::on_realize(GtkWidget* widget, gpointer) {
    // The toolkit keeps an urgency hint asked for before the window had a surface, but does not hand it to
    // the surface: without this the window would be shown without it.
    if (gtk_window_get_urgency_hint(GTK_WINDOW(widget))) {
        gdk_window_set_urgency_hint(gtk_widget_get_window(widget), TRUE);
    }
}

gboolean AppWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
    auto& window = *static_cast<AppWindow*>(self);
    return window.m_observer.on_close_requested(window.m_label) ? FALSE : TRUE;
}

void AppWindow::on_destroy(GtkWidget*, gpointer self) {
    auto& window = *static_cast<AppWindow*>(self);
    window.m_destroyed = true;
    window.m_observer.on_destroyed(window.m_label);
}

gboolean AppWindow::on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto& window = *static_cast<AppWindow*>(self);
    // A window taken off screen loses its states with the window manager, but the toolkit shows it again
    // with them: what it had, or what was asked for meanwhile, stands.
    if ((event->new_window_state & GDK_WINDOW_STATE_WITHDRAWN) == 0) {
        window.m_maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        window.m_fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        // Its normal place is on screen now, where the user may change it.
        if (!window.m_maximized && !window.m_fullscreen) {
            window.m_placed_off_screen = {};
        }
        if ((event->changed_mask & GDK_WINDOW_STATE_ABOVE) != 0) {
            window.m_always_on_top = (event->new_window_state & GDK_WINDOW_STATE_ABOVE) != 0;
        }
    }
    window.m_observer.on_window_changed(window.m_label);
    return FALSE;
}

gboolean AppWindow::on_configure_event(GtkWidget* widget, GdkEventConfigure*, gpointer self) {
    auto& window = *static_cast<AppWindow*>(self);
    if (gtk_widget_get_mapped(widget) && !window.m_maximized && !window.m_fullscreen) {
        window.m_normal_size = window.size();
    }
    window.m_observer.on_window_changed(window.m_label);
    return FALSE;
}

void AppWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto& window = *static_cast<AppWindow*>(self);
    if (event == WEBKIT_LOAD_COMMITTED) {
        ++window.m_page_generation;
        window.m_observer.on_page_committed(window.m_label);
    }
}

gboolean AppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto& window = *static_cast<AppWindow*>(self);
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto* uri_request = webkit_navigation_action_get_request(action);
    // The engine cannot tell here whether the top-level page or a frame navigates; whether the user asked
    // for it, it can.
    const auto request = make_navigation_request(window.m_label, webkit_uri_request_get_uri(uri_request),
                                                 webkit_navigation_action_is_user_gesture(action) != FALSE);
    // An address the hooks cannot read is never loaded.
    if (!request || !window.m_observer.on_navigation(*request)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

void AppWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self) {
    auto& window = *static_cast<AppWindow*>(self);
    auto kind = BrowserFailureKind::crashed;
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) {
        kind = BrowserFailureKind::exceeded_memory_limit;
    } else if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        kind = BrowserFailureKind::terminated_by_api;
    }
    window.m_observer.on_browser_failure(window.m_label, kind);
    window.reload_after_crash(kind);
}

void AppWindow::reload_after_crash(BrowserFailureKind kind) {
    // The windows share one web process, so one crash empties every page, the hidden ones included: each
    // shows its page again. A page that crashes again before it has even committed is left empty rather than
    // reloaded in a loop; an ending the program asked for is left alone.
    if (m_destroyed || kind == BrowserFailureKind::terminated_by_api ||
        m_crash_reload_generation == m_page_generation) {
        return;
    }
    m_crash_reload_generation = m_page_generation;
    webkit_web_view_reload(m_web_view.get());
}

void AppWindow::on_responsive_changed(GObject*, GParamSpec*, gpointer self) {
    auto& window = *static_cast<AppWindow*>(self);
    if (!webkit_web_view_get_is_web_process_responsive(window.m_web_view.get())) {
        window.m_observer.on_browser_failure(window.m_label, BrowserFailureKind::unresponsive);
    }
}

} // namespace trellis::gtk
