#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/runtime/browser_failure.hpp"
#include "framework/runtime/state_registry.hpp"
#include "framework/runtime/window.hpp"
#include "framework/values/json_text.hpp"

namespace trellis {

// What a running application offers to its handles. The GTK application implements it; tests use fakes.
// Methods marked any_thread may be called from any thread; the others only on the UI thread.
class AppRuntime {
public:
    virtual ~AppRuntime() = default;

    // Absent when no window has this label.
    virtual std::optional<bool> window_visible(std::string_view label) const = 0;

    // Null when no window has this label. The window must not be used after it has been destroyed.
    virtual std::shared_ptr<Window> window(std::string_view label) const = 0;

    // Delivered on the UI thread to every page listening for `event`.
    [[trellis::any_thread]] virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
    // The same with the payload already written as JSON text (ASCII), which reaches the page as it stands.
    [[trellis::any_thread]] virtual void emit_json_text(std::string_view event, JsonText payload) {
        emit(event, nlohmann::json::parse(payload.text));
    }

    // The application's own folder under the user's data ($XDG_DATA_HOME) and config ($XDG_CONFIG_HOME).
    [[nodiscard]] [[trellis::any_thread]] virtual std::expected<std::filesystem::path, std::string>
    app_local_data_dir() const = 0;
    [[nodiscard]] [[trellis::any_thread]] virtual std::expected<std::filesystem::path, std::string>
    app_config_dir() const = 0;

    [[trellis::any_thread]] virtual std::string package_version() const = 0;

    // The browser engine's version as "major.minor.micro".
    [[trellis::any_thread]] virtual std::string browser_engine_version() const = 0;

    // Calls `handler` each time the web content process of the window `label` fails.
    [[nodiscard]] virtual std::expected<void, std::string>
    add_browser_failure_handler(std::string_view label, BrowserFailureHandler handler) = 0;

    [[trellis::any_thread]] virtual StateRegistry& state() = 0;

    // Runs `task` on the application's worker pool.
    [[trellis::any_thread]] virtual void spawn(std::move_only_function<void()> task) = 0;

    // Ends the event loop (on-exit hooks run); the process then exits with `code`.
    [[trellis::any_thread]] virtual void request_exit(int code) = 0;

    // Ends the event loop like request_exit, then starts the executable again with the same arguments.
    [[trellis::any_thread]] virtual void request_restart() = 0;

    // Hands the activation of a menu item to the application's menu-event handler (on the UI thread). The
    // default does nothing, for runtimes without menus.
    [[trellis::any_thread]] virtual void dispatch_menu_event(std::string_view /*item_id*/) {}
};

} // namespace trellis
