#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "framework/runtime/app_runtime.hpp"

namespace trellis {

class WeakAppHandle;

// The handle to the running application that handlers and threads receive. Copyable; every copy refers to
// the same application, which lives at least as long as any copy. What the application owns itself, and
// what runs on past a call, keeps a WeakAppHandle instead.
class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<AppRuntime> runtime) : m_runtime{std::move(runtime)} {}

    std::optional<bool> window_visible(std::string_view label) const {
        return m_runtime->window_visible(label);
    }
    bool has_window(std::string_view label) const { return window_visible(label).has_value(); }
    std::shared_ptr<Window> window(std::string_view label) const { return m_runtime->window(label); }

    [[trellis::any_thread]] void emit(std::string_view event, const nlohmann::json& payload) const {
        m_runtime->emit(event, payload);
    }
    [[trellis::any_thread]] void emit(std::string_view event, JsonText payload) const {
        m_runtime->emit_json_text(event, std::move(payload));
    }

    [[nodiscard]] [[trellis::any_thread]] std::expected<std::filesystem::path, std::string>
    app_local_data_dir() const {
        return m_runtime->app_local_data_dir();
    }
    [[nodiscard]] [[trellis::any_thread]] std::expected<std::filesystem::path, std::string>
    app_config_dir() const {
        return m_runtime->app_config_dir();
    }

    [[trellis::any_thread]] std::string package_version() const { return m_runtime->package_version(); }
    [[trellis::any_thread]] std::string browser_engine_version() const {
        return m_runtime->browser_engine_version();
    }

    [[nodiscard]] std::expected<void, std::string>
    add_browser_failure_handler(std::string_view label, BrowserFailureHandler handler) const {
        return m_runtime->add_browser_failure_handler(label, std::move(handler));
    }

    template <class T>
    [[trellis::any_thread]] bool manage(std::shared_ptr<T> state) const {
        return m_runtime->state().manage(std::move(state));
    }
    template <class T>
    [[trellis::any_thread]] std::shared_ptr<T> try_state() const {
        return m_runtime->state().try_get<T>();
    }

    [[trellis::any_thread]] void spawn(std::move_only_function<void()> task) const {
        m_runtime->spawn(std::move(task));
    }

    [[trellis::any_thread]] void request_exit(int code) const { m_runtime->request_exit(code); }
    [[trellis::any_thread]] void request_restart() const { m_runtime->request_restart(); }
    [[trellis::any_thread]] void dispatch_menu_event(std::string_view item_id) const {
        m_runtime->dispatch_menu_event(item_id);
    }

    AppRuntime& runtime() const { return *m_runtime; }

    [[trellis::any_thread]] WeakAppHandle weak() const;

private:
    friend class WeakAppHandle;

    std::shared_ptr<AppRuntime> m_runtime;
};

// Refers to the application without keeping it alive, so that it is released when it exits. Empty when
// default-constructed.
class WeakAppHandle {
public:
    WeakAppHandle() = default;
    explicit WeakAppHandle(const AppHandle& app) : m_runtime{app.m_runtime} {}

    // A handle for the time of one piece of work, or nothing once the application is gone.
    [[trellis::any_thread]] std::optional<AppHandle> lock() const {
        if (auto runtime = m_runtime.lock()) {
            return AppHandle{std::move(runtime)};
        }
        return std::nullopt;
    }

private:
    std::weak_ptr<AppRuntime> m_runtime;
};

inline WeakAppHandle AppHandle::weak() const {
    return WeakAppHandle{*this};
}

} // namespace trellis
