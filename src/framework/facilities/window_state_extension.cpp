/*
 * Keeps each window's size, position and flags across runs, keyed by window label. Initialisation
 * loads the saved file into m_states, dropping excluded labels. A window's creation either applies
 * its fitted saved state or records its first state, change and close events update the entry, and
 * exit records every window still open and rewrites the whole file. Only labels seen at creation
 * are recorded afterwards, and entries loaded for windows that never open this run are written
 * back unchanged.
 */
#include "framework/facilities/window_state_extension.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <system_error>

#include "framework/facilities/replacement_file.hpp"
#include "framework/facilities/window_geometry.hpp"
#include "framework/facilities/window_state_file.hpp"
#include "framework/runtime/error_line.hpp"
#include "framework/runtime/regular_file.hpp"

namespace trellis {
namespace {

// Far above any real file (one for four windows is under 2 KB), far below a size that would strain memory.
constexpr std::size_t max_file_bytes = std::size_t{1} << 20;

// A saved window as the desktop can show it now: fitted as any window is, and moved onto the primary
// monitor when no monitor holds any of it (one has gone since).
SavedWindowState fit_saved_window(SavedWindowState state, std::span<const Area> areas) {
    // No fit means the state is kept exactly as saved.
    const auto fit = fit_on_desktop(Area{{state.x, state.y}, {state.width, state.height}}, areas);
    if (!fit) {
        return state;
    }
    state.width = fit->size.width;
    state.height = fit->size.height;
    if (!fit->on_screen) {
        // Computed in 64 bits so that an unsigned width minus an area size cannot wrap. A negative
        // room (window wider than the area) becomes 0 and pins the edge to the area's start.
        // Example: area x 0, width 1920, window width 800, saved x 3000: clamp(3000, 0, 1120)
        // gives 1120.
        const auto nearest = [](std::int64_t value, std::int64_t start, std::int64_t room) {
            return static_cast<std::int32_t>(
                std::clamp(value, start, start + std::max<std::int64_t>(room, 0)));
        };
        const Area& area = fit->work_area;
        state.x = nearest(state.x, area.origin.x, std::int64_t{area.size.width} - state.width);
        state.y = nearest(state.y, area.origin.y, std::int64_t{area.size.height} - state.height);
    }
    return state;
}

class WindowStateExtension final : public Extension {
public:
    explicit WindowStateExtension(WindowStateSettings settings) : m_settings{std::move(settings)} {}

    std::string_view name() const override { return "window-state"; }

    std::expected<void, std::string> initialize(const AppHandle& app,
                                                const nlohmann::json& /*settings*/) override {
        // Without a folder m_path stays empty, so on_exit writes nothing; start-up still succeeds.
        const auto directory = app.app_config_dir();
        if (!directory) {
            write_error_line("[varnu] window state will not be saved: " + directory.error());
            return {};
        }
        m_path = *directory / window_state::file_name;
        const auto text = read_regular_file(*m_path, max_file_bytes);
        if (!text) {
            report_unreadable(text.error());
            return {};
        }
        // No text and no error: nothing to restore, and the file is written fresh at exit.
        if (!*text) {
            return {};
        }
        auto states = parse_window_state_file(**text);
        if (!states) {
            // m_states stays empty, so the saved entries are lost and the file at exit holds only
            // this run's windows.
            report_unreadable(states.error());
            return {};
        }
        for (auto& [label, state] : *states) {
            if (!is_excluded(label)) {
                // Excluded labels are dropped here, so they are neither restored nor written back.
                m_states.insert_or_assign(label, state);
            }
        }
        return {};
    }

    void on_window_created(const AppHandle& /*app*/, Window& window) override {
        if (is_excluded(window.label())) {
            return;
        }
        // Only labels added here are recorded by record() later.
        m_tracked.insert(window.label());
        const auto saved = m_states.find(window.label());
        if (saved == m_states.end()) {
            // Stored at once, so a window that never changes still gets an entry in the file.
            m_states.insert_or_assign(window.label(), first_state(window));
            return;
        }
        // The fitted state replaces the loaded one, so it is what gets saved if the window is
        // never recorded again.
        saved->second = fit_saved_window(saved->second, window.work_areas());
        restore(window, saved->second);
    }

    void on_window_changed(const AppHandle& /*app*/, Window& window) override { record(window); }

    void on_window_closing(const AppHandle& /*app*/, Window& window) override { record(window); }

    void on_exit(const AppHandle& app) override {
        if (!m_path) {
            return;
        }
        for (const auto& label : m_tracked) {
            // Windows closed earlier keep the state recorded in on_window_closing.
            if (const auto window = app.window(label)) {
                record(*window);
            }
        }
        std::error_code error;
        // Created before writing because the config folder may not exist yet.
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

    // Example: restored = 0x03 restores size and position only; maximised, fullscreen and
    // visibility stay as the window was made.
    bool restores(std::uint32_t kind) const { return (m_settings.restored & kind) != 0; }

    void report_unreadable(const std::string& reason) const {
        write_error_line("[varnu] ignoring the window-state file " + m_path->string() +
                         " (it will be rewritten): " + reason);
    }

    void restore(Window& window, const SavedWindowState& state) const {
        // A zero width or height is skipped rather than applied.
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

    void record(const Window& window) {
        if (!m_tracked.contains(window.label())) {
            return;
        }
        // first_state is built even when an entry exists, but is only stored for a new label.
        const auto [entry, created] = m_states.try_emplace(window.label(), first_state(window));
        if (!created) {
            follow(entry->second, window);
        }
    }

    static SavedWindowState first_state(const Window& window) {
        SavedWindowState state;
        take_geometry(state, window);
        take_flags(state, window);
        return state;
    }

    // A maximised or fullscreen window keeps its last normal size and position, and so where it stood
    // before it was maximised, so that it comes back to them when it is restored and then un-maximised. One
    // placed while off screen comes back where it was placed.
    static void follow(SavedWindowState& state, const Window& window) {
        if (!window.is_maximized() && !window.is_fullscreen()) {
            // Normal windows take everything; a maximised or fullscreen one changes nothing but
            // its flags and any off-screen placement.
            take_geometry(state, window);
        } else {
            take_placement(state, window.placed_off_screen());
        }
        take_flags(state, window);
    }

    static void take_geometry(SavedWindowState& state, const Window& window) {
        const auto size = window.size();
        const auto position = window.position();
        state.width = size.width;
        state.height = size.height;
        state.x = position.x;
        state.y = position.y;
        // prev_x and prev_y are always set equal to x and y here.
        state.prev_x = position.x;
        state.prev_y = position.y;
    }

    static void take_placement(SavedWindowState& state, const OffScreenPlacement& placed) {
        if (placed.size) {
            state.width = placed.size->width;
            state.height = placed.size->height;
        }
        if (placed.position) {
            state.x = placed.position->x;
            state.y = placed.position->y;
            state.prev_x = placed.position->x;
            state.prev_y = placed.position->y;
        }
    }

    // The desktop reports a fullscreen window as not maximised, though one maximised before comes back
    // maximised when it leaves fullscreen: it stays maximised under its fullscreen.
    static void take_flags(SavedWindowState& state, const Window& window) {
        // Example: a maximised window goes fullscreen; is_maximized is false, is_fullscreen true
        // and state.maximized true, so it stays true. A normal window going fullscreen stays
        // false.
        state.maximized = window.is_maximized() || (window.is_fullscreen() && state.maximized);
        state.fullscreen = window.is_fullscreen();
        state.visible = window.is_visible();
        state.decorated = window.is_decorated();
    }

    WindowStateSettings m_settings;
    // Empty when no config folder was found; on_exit then does nothing.
    std::optional<std::filesystem::path> m_path;
    // Holds both windows seen this run and entries loaded for windows not yet opened.
    SavedWindowStates m_states;
    // std::less<> lets the string_view labels be looked up without building a string.
    std::set<std::string, std::less<>> m_tracked;
};

} // namespace

// Entry point: the extension's class is only reachable through this factory.
std::unique_ptr<Extension> make_window_state_extension(WindowStateSettings settings) {
    return std::make_unique<WindowStateExtension>(std::move(settings));
}

} // namespace trellis
