#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/glib/gobject_ptr.hpp"
#include "framework/runtime/browser_failure.hpp"
#include "framework/runtime/extension.hpp"
#include "framework/runtime/window.hpp"
#include "framework/settings/window_definition.hpp"
#include "framework/settings/window_icon.hpp"

namespace trellis::gtk {

// What a window reports to the application that owns it. Called on the UI thread.
class WindowObserver {
public:
    virtual ~WindowObserver() = default;
    // The user asks to close the window; false keeps it open.
    virtual bool on_close_requested(std::string_view label) = 0;
    virtual void on_destroyed(std::string_view label) = 0;
    // The window has moved, been resized, or changed state (maximised, fullscreen, …).
    virtual void on_window_changed(std::string_view label) = 0;
    // The webview has left its page for a new one (scripts of the old page are gone).
    virtual void on_page_committed(std::string_view label) = 0;
    virtual void on_browser_failure(std::string_view label, BrowserFailureKind kind) = 0;
    // False cancels the navigation.
    virtual bool on_navigation(const NavigationRequest& request) = 0;
};

// What the webview of every window gets.
struct WebViewSetup {
    WebKitWebContext* context = nullptr;
    // A live webview whose web process the new one shares (null: a process of its own). One process for the
    // application's pages instead of one each saves start-up time and memory.
    WebKitWebView* related_view = nullptr;
    std::vector<std::string_view> page_scripts; // injected at document start into top-level documents
};

// One top-level GTK window holding one webview labelled like the window. UI thread only.
class AppWindow final : public Window {
public:
    AppWindow(const WindowDefinition& definition, const WebViewSetup& setup,
              const std::optional<WindowIcon>& icon, WindowObserver& observer);
    ~AppWindow() override;

    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    void load(const std::string& uri);
    void show(bool take_focus);
    void destroy();
    bool is_destroyed() const { return m_destroyed; }

    WebKitWebView* web_view() const { return m_web_view.get(); }
    GtkWindow* native_window() const { return m_window.get(); }

    // Counts the pages the webview has shown; an answer for an earlier page is stale.
    std::uint64_t page_generation() const { return m_page_generation; }

    // Calls `body` in the current page as a function of one string argument, `argument_name`. The argument
    // travels as data: with the same body every time the page compiles it once. Does nothing once the
    // window is gone.
    void call_page_function(std::string_view body, const char* argument_name, const std::string& argument);

    // Puts `menu_bar` above the webview in place of the previous one (null: none) and makes `accelerators`
    // the window's menu shortcuts.
    void set_menu_bar(GtkWidget* menu_bar, glib::GObjectPtr<GtkAccelGroup> accelerators);

    // How the window was configured or requested.
    const WindowDefinition& definition() const { return m_definition; }

    // Kept above other windows: what the window manager reports once the window is shown, else what was
    // last asked for.
    bool is_always_on_top() const { return m_always_on_top; }
    void set_always_on_top(bool always_on_top);

    const std::string& label() const override { return m_label; }
    bool is_visible() const override;
    void set_visible(bool visible) override;
    Size size() const override;
    void set_size(Size size) override;
    // The frame's top-left corner; off screen, where it will stand when shown: where the window stood, or
    // where it was moved since (before its first show, where the toolkit will place it).
    Position position() const override;
    void set_position(Position position) override;
    // The size the window has, or comes back to, neither maximised nor fullscreen. Off screen its surface may
    // still have its maximised size: the window manager gives a window it no longer shows its normal size
    // back in its own time.
    Size normal_size() const;
    // Maximised and fullscreen: what the window manager reports while the window is on screen; off screen,
    // what it will be shown with (what it had, or what was asked for since).
    bool is_maximized() const override { return m_maximized; }
    void set_maximized(bool maximized) override;
    bool is_fullscreen() const override { return m_fullscreen; }
    void set_fullscreen(bool fullscreen) override;
    bool is_decorated() const override;
    OffScreenPlacement placed_off_screen() const override { return m_placed_off_screen; }
    double scale_factor() const override;
    std::vector<Area> work_areas() const override;

private:
    void apply_definition(const WindowDefinition& definition, const std::optional<WindowIcon>& icon);
    void connect_signals();
    void reload_after_crash(BrowserFailureKind kind);
    // Off screen with a surface: the toolkit has placed the window once and leaves it where it stands.
    bool is_hidden_after_shown() const;

    static void on_realize(GtkWidget* widget, gpointer);
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_configure_event(GtkWidget*, GdkEventConfigure*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self);
    static void on_responsive_changed(GObject*, GParamSpec*, gpointer self);

    std::string m_label;
    WindowDefinition m_definition;
    WindowObserver& m_observer;
    glib::GObjectPtr<GtkWindow> m_window;
    glib::GObjectPtr<WebKitWebView> m_web_view;
    glib::GObjectPtr<GtkWidget> m_viewport; // holds the webview, so that its page cannot size the window
    std::uint64_t m_page_generation = 0;
    std::optional<std::uint64_t> m_crash_reload_generation; // the page generation last reloaded after a crash
    bool m_maximized = false;
    bool m_fullscreen = false;
    OffScreenPlacement m_placed_off_screen;
    std::optional<Size> m_normal_size; // its last on screen, neither maximised nor fullscreen
    bool m_destroyed = false;
    bool m_always_on_top = false;
    glib::GObjectPtr<GtkBox> m_content; // holds the menu bar and the webview once a menu bar is set
    glib::GObjectPtr<GtkWidget> m_menu_bar;
    glib::GObjectPtr<GtkAccelGroup> m_menu_accelerators;
};

} // namespace trellis::gtk
