#include "framework/facilities/window_state_extension.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "framework/facilities/replacement_file.hpp"
#include "framework/facilities/window_state_file.hpp"
#include "framework/runtime/error_line.hpp"

namespace trellis {
namespace {

std::expected<std::optional<std::string>, std::string>
read_file_if_present(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    if (!in) {
        std::error_code error;
        if (!std::filesystem::exists(path, error) && !error) {
            return std::optional<std::string>{};
        }
        return std::unexpected{std::string{"cannot be opened"}};
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return std::unexpected{std::string{"cannot be read"}};
    }
    return std::optional{std::move(text).str()};
}

class WindowStateExtension final : public Extension {
public:
    explicit WindowStateExtension(WindowStateSettings settings) : m_settings{std::move(settings)} {}

    std::string_view name() const override { return "window-state"; }

    std::expected<void, std::string> initialize(const AppHandle& app,
                                                const nlohmann::json& /*settings*/) override {
        const auto directory = app.app_config_dir();
        if (!directory) {
            write_error_line("[varnu] window state will not be saved: " + directory.error());
            return {};
        }
        m_path = *directory / window_state::file_name;
        const auto text = read_file_if_present(*m_path);
        if (!text) {
            report_unreadable(text.error());
            return {};
        }
        if (!*text) {
            return {};
        }
        auto states = parse_window_state_file(**text);
        if (!states) {
            report_unreadable(states.error());
            return {};
        }
        for (auto& [label, state] : *states) {
            if (!is_excluded(label)) {
                m_states.insert_or_assign(label, state);
            }
        }
        return {};
    }

    void on_window_created(const AppHandle& /*app*/, Window& window) override {
        if (is_excluded(window.label())) {
            return;
        }
        m_tracked.insert(window.label());
        const auto saved = m_states.find(window.label());
        if (saved == m_states.end()) {
            m_states.insert_or_assign(window.label(), current_state(window, std::nullopt));
            return;
        }
        restore(window, saved->second);
    }

    void on_exit(const AppHandle& app) override {
        if (!m_path) {
            return;
        }
        for (const auto& label : m_tracked) {
            if (const auto window = app.window(label)) {
                const auto earlier = m_states.find(label);
                m_states.insert_or_assign(label,
                                          current_state(*window, earlier == m_states.end()
                                                                     ? std::nullopt
                                                                     : std::optional{earlier->second}));
            }
        }
        std::error_code error;
        std::filesystem::create_directories(m_path->parent_path(), error);
        if (error) {
            write_error_line("[varnu] cannot save the window state: cannot create " +
                             m_path->parent_path().string() + ": " + error.message());
            return;
        }
        if (auto saved = replace_file_contents(*m_path, format_window_state_file(m_states)); !saved) {
            write_error_line("[varnu] cannot save the window state: " + saved.error());
        }
    }

private:
    bool is_excluded(std::string_view label) const {
        return std::ranges::find(m_settings.excluded_windows, label) != m_settings.excluded_windows.end();
    }

    bool restores(std::uint32_t kind) const { return (m_settings.restored & kind) != 0; }

    void report_unreadable(const std::string& reason) const {
        write_error_line("[varnu] ignoring the window-state file " + m_path->string() +
                         " (it will be rewritten): " + reason);
    }

    void restore(Window& window, const SavedWindowState& state) const {
        if (restores(window_state::size) && state.width > 0 && state.height > 0) {
            window.set_size(Size{state.width, state.height});
        }
        if (restores(window_state::position)) {
            window.set_position(Position{state.x, state.y});
        }
        if (restores(window_state::maximized)) {
            window.set_maximized(state.maximized);
        }
        if (restores(window_state::fullscreen)) {
            window.set_fullscreen(state.fullscreen);
        }
        if (restores(window_state::visible)) {
            window.set_visible(state.visible);
        }
    }

    // A maximised or fullscreen window keeps its last normal size and position, so that it comes back to
    // them when it is restored and then un-maximised.
    static SavedWindowState current_state(const Window& window,
                                          const std::optional<SavedWindowState>& earlier) {
        SavedWindowState state = earlier.value_or(SavedWindowState{});
        state.maximized = window.is_maximized();
        state.fullscreen = window.is_fullscreen();
        state.visible = window.is_visible();
        state.decorated = window.is_decorated();
        if ((!state.maximized && !state.fullscreen) || !earlier) {
            const auto size = window.size();
            const auto position = window.position();
            state.width = size.width;
            state.height = size.height;
            state.x = position.x;
            state.y = position.y;
        }
        state.prev_x = state.x;
        state.prev_y = state.y;
        return state;
    }

    WindowStateSettings m_settings;
    std::optional<std::filesystem::path> m_path;
    SavedWindowStates m_states;
    std::set<std::string, std::less<>> m_tracked;
};

} // namespace

std::unique_ptr<Extension> make_window_state_extension(WindowStateSettings settings) {
    return std::make_unique<WindowStateExtension>(std::move(settings));
}

} // namespace trellis
