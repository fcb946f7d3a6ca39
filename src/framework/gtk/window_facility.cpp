/*
 * Carries out the pages' "window" commands on GTK windows and GDK monitors. handle_command answers
 * get_all_windows, create and close itself, rejects the commands listed as unsupported, and
 * otherwise looks the command up in window_commands. run_on_target then finds the target window
 * and runs the handler with the call's arguments. Queries read GTK and GDK state and, where the
 * window is not mapped, fall back to the position and size the AppWindow holds. Handlers that
 * answer in pixels read the unit first through with_unit, so a bad unit fails before anything is
 * measured or changed.
 */
#include "framework/gtk/window_facility.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "framework/facilities/window_arguments.hpp"
#include "framework/facilities/window_geometry.hpp"
#include "framework/glib/gobject_ptr.hpp"
#include "framework/gtk/facility_host.hpp"
#include "framework/gtk/monitors.hpp"
#include "framework/gtk/window_creation.hpp"
#include "framework/runtime/command_args.hpp"

namespace trellis::gtk {
namespace {

using Answer = std::expected<nlohmann::json, std::string>;
using WindowCommand = Answer (*)(AppWindow& window, const CommandArgs& args);

// Every GTK call below that needs a widget reaches the window through this cast of its native
// window.
GtkWidget* widget_of(const AppWindow& window) {
    return GTK_WIDGET(window.native_window());
}

// The window's GDK surface once it has been realised (first shown).
GdkWindow* surface_of(const AppWindow& window) {
    return gtk_widget_get_window(widget_of(window));
}

// Answers false, not an error, while the window has no GDK surface yet, so a window that was never
// shown never reports the state.
bool has_state(const AppWindow& window, GdkWindowState state) {
    auto* surface = surface_of(window);
    return surface != nullptr && (gdk_window_get_state(surface) & state) != 0;
}

// The window manager's frame around the window, while the window is on screen.
std::optional<GdkRectangle> frame_of(const AppWindow& window) {
    auto* surface = surface_of(window);
    // A surface alone is not enough: the widget must also be mapped before its frame extents are
    // read.
    if (surface == nullptr || !gtk_widget_get_mapped(widget_of(window))) {
        return std::nullopt;
    }
    GdkRectangle frame{};
    // The frame includes the window manager's decorations, so outer_position and outer_size
    // measure the frame while inner_position measures the content.
    gdk_window_get_frame_extents(surface, &frame);
    return frame;
}

// Runs answer with the call's unit, or returns read_unit's error without calling it; answer must
// itself return an Answer.
Answer with_unit(const CommandArgs& args, auto&& answer) {
    const auto unit = read_unit(args);
    if (!unit) {
        return std::unexpected{unit.error()};
    }
    return answer(*unit);
}

// A missing monitor becomes JSON null, so the page gets null instead of an error.
nlohmann::json monitor_or_null(const std::optional<MonitorInfo>& monitor, PixelUnit unit) {
    return monitor ? monitor_json(*monitor, unit) : nlohmann::json(nullptr);
}

// Uses the pointer of the default seat on the window's display; a display with no seat or no
// pointer gives nullopt.
std::optional<std::pair<double, double>> pointer_position(GtkWidget* widget) {
    auto* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    auto* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) {
        return std::nullopt;
    }
    double x = 0;
    double y = 0;
    // With no screen out-parameter, GDK gives the pointer's position in root-window coordinates,
    // the same space that gdk_window_get_origin reports in.
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    return std::pair{x, y};
}

// Queries.

Answer scale_factor(AppWindow& window, const CommandArgs&) {
    return window.scale_factor();
}

// While mapped, this is the surface's origin in root coordinates, otherwise the position the
// AppWindow holds; both branches scale by window.scale_factor() into the requested unit.
Answer inner_position(AppWindow& window, const CommandArgs& args) {
    return with_unit(args, [&](PixelUnit unit) {
        int x = 0;
        int y = 0;
        if (auto* surface = surface_of(window);
            surface != nullptr && gtk_widget_get_mapped(widget_of(window))) {
            gdk_window_get_origin(surface, &x, &y);
            return Answer{position_json(x, y, unit, window.scale_factor())};
        }
        // Off screen the window has no frame to tell its content's place from.
        const auto position = window.position();
        return Answer{position_json(position.x, position.y, unit, window.scale_factor())};
    });
}

// The frame's top-left corner while on screen; off screen it answers the same stored position as
// inner_position.
Answer outer_position(AppWindow& window, const CommandArgs& args) {
    return with_unit(args, [&](PixelUnit unit) {
        if (const auto frame = frame_of(window)) {
            return Answer{position_json(frame->x, frame->y, unit, window.scale_factor())};
        }
        const auto position = window.position();
        return Answer{position_json(position.x, position.y, unit, window.scale_factor())};
    });
}

// Always the AppWindow's stored size, mapped or not, unlike outer_size.
Answer inner_size(AppWindow& window, const CommandArgs& args) {
    return with_unit(args, [&](PixelUnit unit) {
        const auto size = window.size();
        return Answer{size_json(size.width, size.height, unit, window.scale_factor())};
    });
}

// On screen the frame's extents, decorations included; off screen the same stored size as
// inner_size.
Answer outer_size(AppWindow& window, const CommandArgs& args) {
    return with_unit(args, [&](PixelUnit unit) {
        if (const auto frame = frame_of(window)) {
            return Answer{size_json(frame->width, frame->height, unit, window.scale_factor())};
        }
        const auto size = window.size();
        return Answer{size_json(size.width, size.height, unit, window.scale_factor())};
    });
}

Answer is_fullscreen(AppWindow& window, const CommandArgs&) {
    return window.is_fullscreen();
}

// Read from the surface's iconified state, so an unrealised window answers false.
Answer is_minimized(AppWindow& window, const CommandArgs&) {
    return has_state(window, GDK_WINDOW_STATE_ICONIFIED);
}

Answer is_maximized(AppWindow& window, const CommandArgs&) {
    return window.is_maximized();
}

// True while the window is part of the desktop's active toplevel.
Answer is_focused(AppWindow& window, const CommandArgs&) {
    return static_cast<bool>(gtk_window_is_active(window.native_window()));
}

Answer is_decorated(AppWindow& window, const CommandArgs&) {
    return window.is_decorated();
}

Answer is_resizable(AppWindow& window, const CommandArgs&) {
    return static_cast<bool>(gtk_window_get_resizable(window.native_window()));
}

// The desktop cannot maximise a window whose size is fixed.
Answer is_maximizable(AppWindow& window, const CommandArgs&) {
    // The same test internal_toggle_maximize makes before it maximises.
    return window.definition().maximizable && gtk_window_get_resizable(window.native_window());
}

Answer is_minimizable(AppWindow& window, const CommandArgs&) {
    return window.definition().minimizable;
}

Answer is_closable(AppWindow& window, const CommandArgs&) {
    return static_cast<bool>(gtk_window_get_deletable(window.native_window()));
}

Answer is_visible(AppWindow& window, const CommandArgs&) {
    return window.is_visible();
}

Answer is_enabled(AppWindow& window, const CommandArgs&) {
    return static_cast<bool>(gtk_widget_get_sensitive(widget_of(window)));
}

Answer is_always_on_top(AppWindow& window, const CommandArgs&) {
    return window.is_always_on_top();
}

Answer title(AppWindow& window, const CommandArgs&) {
    const char* text = gtk_window_get_title(window.native_window());
    // A window with no title answers the empty string, not null.
    return std::string{text != nullptr ? text : ""};
}

Answer theme(AppWindow& window, const CommandArgs&) {
    auto* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(widget_of(window)));
    gchar* name = nullptr;
    gboolean prefer_dark = FALSE;
    // The property list ends with nullptr; g_object_get returns a newly allocated copy of the
    // theme name, which owned_name holds until return.
    g_object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme", &prefer_dark,
                 nullptr);
    const glib::GCharPtr owned_name{name};
    // theme_of decides from the theme name and the dark preference; any answer other than
    // Theme::dark is reported as "light".
    const auto chosen = theme_of(name != nullptr ? name : "", prefer_dark != FALSE);
    return std::string{chosen == Theme::dark ? "dark" : "light"};
}

// Null when monitor_of finds no monitor for the window.
Answer current_monitor(AppWindow& window, const CommandArgs& args) {
    return with_unit(args, [&](PixelUnit unit) {
        return Answer{monitor_or_null(monitor_of(window.native_window()), unit)};
    });
}

Answer primary_monitor(AppWindow& window, const CommandArgs& args) {
    return with_unit(args, [&](PixelUnit unit) {
        return Answer{monitor_or_null(primary_monitor_of(gtk_widget_get_display(widget_of(window))), unit)};
    });
}

// Every monitor of the window's display, each in the requested unit; a display with none gives an
// empty array.
Answer available_monitors(AppWindow& window, const CommandArgs& args) {
    return with_unit(args, [&](PixelUnit unit) {
        auto monitors = nlohmann::json::array();
        for (const auto& monitor : all_monitors(gtk_widget_get_display(widget_of(window)))) {
            monitors.push_back(monitor_json(monitor, unit));
        }
        return Answer{std::move(monitors)};
    });
}

Answer monitor_from_point(AppWindow& window, const CommandArgs& args) {
    const auto point = read_position(args);
    if (!point) {
        return std::unexpected{point.error()};
    }
    // The point's coordinates are converted with this window's scale factor, whichever monitor
    // they lie on, and the found monitor is answered in the point's own unit; a point on no
    // monitor answers null.
    const auto scale = window.scale_factor();
    const auto monitors = all_monitors(gtk_widget_get_display(widget_of(window)));
    const auto found = monitor_containing(monitors, to_logical(point->x, point->unit, scale),
                                          to_logical(point->y, point->unit, scale));
    return monitor_or_null(found, point->unit);
}

Answer cursor_position(AppWindow& window, const CommandArgs& args) {
    // The lambda names Answer as its return type because its two returns, an unexpected string and
    // JSON, have different types.
    return with_unit(args, [&](PixelUnit unit) -> Answer {
        const auto position = pointer_position(widget_of(window));
        if (!position) {
            return std::unexpected{std::string{"the desktop has no pointer"}};
        }
        return position_json(position->first, position->second, unit, window.scale_factor());
    });
}

// Changes and actions.

Answer show(AppWindow& window, const CommandArgs&) {
    // Actions answer JSON null on success.
    window.set_visible(true);
    return nullptr;
}

Answer hide(AppWindow& window, const CommandArgs&) {
    window.set_visible(false);
    return nullptr;
}

// Centres on the work area of the monitor that monitor_of picks for the window; with none the
// command fails and nothing moves.
Answer center(AppWindow& window, const CommandArgs&) {
    const auto monitor = monitor_of(window.native_window());
    if (!monitor) {
        return std::unexpected{std::string{"the desktop has no monitor to centre the window on"}};
    }
    // Off screen the window stands at its normal place, which it takes with its normal size.
    const auto size = window.normal_size();
    const auto frame = frame_of(window);
    // On screen the frame's size is used, so the decorations are centred along with the content.
    const double width = frame ? frame->width : size.width;
    const double height = frame ? frame->height : size.height;
    window.set_position(centered_in(monitor->work_area, width, height));
    return nullptr;
}

// Converts the request to logical pixels, rounds and clamps each side, shrinks it to the desktop
// when fit_size_on_desktop offers a fit, and only then applies it.
Answer set_size(AppWindow& window, const CommandArgs& args) {
    const auto request = read_size(args);
    if (!request) {
        return std::unexpected{request.error()};
    }
    const auto scale = window.scale_factor();
    // Each side rounds to the nearest whole pixel and is clamped to 1..max_drawable_extent(scale):
    // a logical 799.6 becomes 800, and 0.3 rounds to 0 and is raised to 1.
    const auto drawable = [limit = max_drawable_extent(scale)](double logical) {
        return static_cast<std::uint32_t>(std::clamp(static_cast<int>(std::lround(logical)), 1, limit));
    };
    auto size = Size{drawable(to_logical(request->width, request->unit, scale)),
                     drawable(to_logical(request->height, request->unit, scale))};
    // A window larger than its monitor shows nothing more, and its buffers can exhaust the display server's
    // memory.
    if (const auto fitted =
            fit_size_on_desktop(Area{window.position(), window.size()}, size, window.work_areas())) {
        // Only a fitted size replaces the request; when fit_size_on_desktop gives nullopt the
        // clamped size stands.
        size = *fitted;
    }
    if (!gtk_window_get_resizable(window.native_window())) {
        // A window of fixed size takes its content's size request, and never comes out smaller than its
        // default size.
        const auto width = static_cast<int>(size.width);
        const auto height = static_cast<int>(size.height);
        // The size request is set on the web view, not on the window, and the default size below
        // matches it.
        gtk_widget_set_size_request(GTK_WIDGET(window.web_view()), width, height);
        gtk_window_set_default_size(window.native_window(), width, height);
    }
    window.set_size(size);
    return nullptr;
}

Answer set_position(AppWindow& window, const CommandArgs& args) {
    const auto request = read_position(args);
    if (!request) {
        return std::unexpected{request.error()};
    }
    // Each coordinate is converted to logical pixels and rounded to the nearest integer, halves
    // away from zero: 10.5 becomes 11.
    const auto scale = window.scale_factor();
    window.set_position(
        Position{static_cast<std::int32_t>(std::lround(to_logical(request->x, request->unit, scale))),
                 static_cast<std::int32_t>(std::lround(to_logical(request->y, request->unit, scale)))});
    return nullptr;
}

Answer set_always_on_top(AppWindow& window, const CommandArgs& args) {
    // Any failure of args.boolean becomes the command's error and the window is left as it was.
    const auto always_on_top = args.boolean("alwaysOnTop");
    if (!always_on_top) {
        return std::unexpected{always_on_top.error()};
    }
    window.set_always_on_top(*always_on_top);
    return nullptr;
}

Answer set_focus(AppWindow& window, const CommandArgs&) {
    // A hidden window is refused with an error, so this command does not show a window as a side
    // effect of focusing it.
    if (!window.is_visible()) {
        return std::unexpected{"window " + window.label() + " is hidden: show it before focusing it"};
    }
    // gtk_window_present raises the window and asks the window manager to give it focus.
    gtk_window_present(window.native_window());
    return nullptr;
}

// X11 has one urgency hint: both kinds of request raise it, null withdraws it.
Answer request_user_attention(AppWindow& window, const CommandArgs& args) {
    const auto request = read_attention(args);
    if (!request) {
        return std::unexpected{request.error()};
    }
    // Any request other than none sets the hint; none clears it.
    gtk_window_set_urgency_hint(window.native_window(), *request != AttentionRequest::none);
    return nullptr;
}

Answer unminimize(AppWindow& window, const CommandArgs&) {
    // Answers null whether or not the window was minimised.
    gtk_window_deiconify(window.native_window());
    return nullptr;
}

Answer internal_toggle_maximize(AppWindow& window, const CommandArgs&) {
    // A window that may not be maximised, or whose size is fixed, is left alone, and the command
    // still answers null rather than an error.
    if (window.definition().maximizable && gtk_window_get_resizable(window.native_window())) {
        window.set_maximized(!window.is_maximized());
    }
    return nullptr;
}

// Called from a page's mouse-down: the window manager moves the window until the button is released.
Answer start_dragging(AppWindow& window, const CommandArgs&) {
    // Hidden windows are refused before the pointer is read.
    if (!window.is_visible()) {
        return std::unexpected{"window " + window.label() + " is hidden: it cannot be dragged"};
    }
    const auto position = pointer_position(widget_of(window));
    if (!position) {
        return std::unexpected{std::string{"the desktop has no pointer"}};
    }
    // The drag starts for the primary button at the current time, from the pointer's root
    // coordinates truncated to whole pixels.
    gtk_window_begin_move_drag(window.native_window(), GDK_BUTTON_PRIMARY, static_cast<int>(position->first),
                               static_cast<int>(position->second), GDK_CURRENT_TIME);
    return nullptr;
}

// Looked up by name with a linear find, so order does not matter; a name also checked earlier in
// handle_command (get_all_windows, create, close, the unsupported commands) would never reach this
// table.
constexpr std::pair<std::string_view, WindowCommand> window_commands[] = {
    {"available_monitors", available_monitors},
    {"center", center},
    {"current_monitor", current_monitor},
    {"cursor_position", cursor_position},
    {"hide", hide},
    {"inner_position", inner_position},
    {"inner_size", inner_size},
    {"internal_toggle_maximize", internal_toggle_maximize},
    {"is_always_on_top", is_always_on_top},
    {"is_closable", is_closable},
    {"is_decorated", is_decorated},
    {"is_enabled", is_enabled},
    {"is_focused", is_focused},
    {"is_fullscreen", is_fullscreen},
    {"is_maximizable", is_maximizable},
    {"is_maximized", is_maximized},
    {"is_minimizable", is_minimizable},
    {"is_minimized", is_minimized},
    {"is_resizable", is_resizable},
    {"is_visible", is_visible},
    {"monitor_from_point", monitor_from_point},
    {"outer_position", outer_position},
    {"outer_size", outer_size},
    {"primary_monitor", primary_monitor},
    {"request_user_attention", request_user_attention},
    {"scale_factor", scale_factor},
    {"set_always_on_top", set_always_on_top},
    {"set_focus", set_focus},
    {"set_position", set_position},
    {"set_size", set_size},
    {"show", show},
    {"start_dragging", start_dragging},
    {"theme", theme},
    {"title", title},
    {"unminimize", unminimize},
};

// Commands that Linux desktops have no counterpart for.
constexpr std::pair<std::string_view, std::string_view> unsupported_commands[] = {
    {"set_badge_count", "badge counts are not supported on this platform"},
    {"set_overlay_icon", "taskbar overlay icons are not supported on this platform"},
};

// Holds only a reference to the host, which must outlive it; the window each command acts on is
// found through the host on every call.
class WindowFacility final : public Extension {
public:
    explicit WindowFacility(FacilityHost& host) : m_host{host} {}

    std::string_view name() const override { return "window"; }

    // Commands needing no target window come first, then close, then the unsupported list, then
    // the table. Each path answers, resolves or rejects the call once and returns true; false
    // means the command is not this facility's.
    bool handle_command(std::string_view command, InvokeCall& call) override {
        if (command == "get_all_windows") {
            // Answers with the host's window labels without looking up any target window.
            std::move(call).resolve(m_host.window_labels());
            return true;
        }
        if (command == "create") {
            // create runs without a target window: open_requested_window works from the call and
            // the host alone.
            std::move(call).answer(open_requested_window(m_host, call));
            return true;
        }
        if (command == "close") {
            // As if the user closed it.
            std::move(call).answer(run_on_target(
                [this](AppWindow& window, const CommandArgs&) -> Answer {
                    // Closing goes through the host by label, after run_on_target has checked that
                    // the window exists and is not destroyed.
                    m_host.close_window(window.label());
                    return nullptr;
                },
                call));
            return true;
        }
        for (const auto& [name, reason] : unsupported_commands) {
            if (command == name) {
                // These are rejected with their reason rather than left unhandled, so the page
                // learns the desktop has no counterpart.
                std::move(call).reject(std::string{reason});
                return true;
            }
        }
        // Matches the command against the first member of each pair, the name.
        const auto found =
            std::ranges::find(window_commands, command, &std::pair<std::string_view, WindowCommand>::first);
        if (found == std::ranges::end(window_commands)) {
            return false;
        }
        std::move(call).answer(run_on_target(found->second, call));
        return true;
    }

private:
    // Generic over run, so the table's function pointers and close's lambda go through the same
    // lookup.
    Answer run_on_target(const auto& run, const InvokeCall& call) {
        // If target_label fails, its error is the answer and no window is touched.
        const auto label = target_label(call);
        if (!label) {
            return std::unexpected{label.error()};
        }
        const auto window = m_host.app_window(*label);
        // A window the host still returns but which is destroyed answers the same unknown-window
        // error as a missing one.
        if (!window || window->is_destroyed()) {
            return std::unexpected{unknown_window(*label)};
        }
        // The handler gets a new CommandArgs over the same call.
        return run(*window, CommandArgs{call});
    }

    FacilityHost& m_host;
};

} // namespace

// Each call builds a new facility bound to host.
std::unique_ptr<Extension> make_window_facility(FacilityHost& host) {
    return std::make_unique<WindowFacility>(host);
}

} // namespace trellis::gtk
