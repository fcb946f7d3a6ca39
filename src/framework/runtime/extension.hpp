#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "framework/runtime/app_handle.hpp"
#include "framework/runtime/invoke_call.hpp"
#include "framework/runtime/window.hpp"

namespace trellis {

// A navigation about to happen in one of the application's webviews.
struct NavigationRequest {
    std::string window_label;
    std::string webview_label;
    std::string url; // serialised by the engine's URL parser
    std::string scheme;
    std::string host;
    // The user asked for it (a click, a key), as the engine tells; false for what a script or a frame's
    // loading started on its own.
    bool user_gesture = false;
};

// A facility of the framework or an extension registered by the application. Commands named
// "plugin:<name>|<command>" reach `handle_command` once the permission authority has allowed them.
// Every method runs on the UI thread.
class Extension {
public:
    virtual ~Extension() = default;

    virtual std::string_view name() const = 0;

    // `settings` is this extension's entry of the configuration's facility settings, or null. An error makes
    // the application fail to start.
    [[nodiscard]] virtual std::expected<void, std::string> initialize(const AppHandle& /*app*/,
                                                                      const nlohmann::json& /*settings*/) {
        return {};
    }

    // Answers false, leaving the call unanswered, for a command this extension does not have.
    virtual bool handle_command(std::string_view /*command*/, InvokeCall& /*call*/) { return false; }

    // False cancels the navigation.
    virtual bool on_navigation(const NavigationRequest& /*request*/) { return true; }

    // A window has been created (before it is first shown).
    virtual void on_window_created(const AppHandle& /*app*/, Window& /*window*/) {}

    // A window has moved, been resized, or been maximised, made fullscreen or restored.
    virtual void on_window_changed(const AppHandle& /*app*/, Window& /*window*/) {}

    // A window is about to close for good; it still exists.
    virtual void on_window_closing(const AppHandle& /*app*/, Window& /*window*/) {}

    // The page of the webview `webview_label` has gone: it navigated elsewhere, or its window closed.
    virtual void on_page_gone(std::string_view /*webview_label*/) {}

    // The application has begun to end: its event loop stops as soon as nothing holds it. Close what would (a
    // dialog that runs a loop of its own) as the user's cancel does.
    virtual void on_exit_requested() {}

    // The application is about to exit; windows still exist.
    virtual void on_exit(const AppHandle& /*app*/) {}

    // The windows are gone and the application ends when this returns. What the user started and would lose
    // if it were cut short (a print) may run to its end here, within a bound, by running the main context.
    virtual void on_windows_gone() {}
};

} // namespace trellis
