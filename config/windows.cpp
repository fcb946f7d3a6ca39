/*
 * Defines the four windows the app starts with: main, pill, live-alert and live-call.
 * window_definitions fills a WindowTraits with what differs per window, and make_window expands it
 * into a complete WindowDefinition that fixes every shared field. Only main starts visible; the
 * other three start hidden. The labels must stay equal to granted_windows in command_grants, since
 * the local grants name windows by these labels.
 */
#include <optional>
#include <string>

#include "config/context_sections.hpp"

namespace varnu::config {
namespace {

using trellis::WindowDefinition;

// What sets the four windows apart; everything else they share.
struct WindowTraits {
    // Window label; the same four strings appear in granted_windows.
    std::string label;
    // Front-end path the window loads; the pill and live windows share the root path and differ
    // only in the view query parameter.
    std::string path;
    std::string title;
    // Initial size. Main opens at 1200 by 800 and may shrink to its minimum of 360 by 200.
    double width;
    double height;
    double min_width;
    double min_height;
    bool resizable;
    bool focusable;
    bool transparent;
    // False for pill, live-alert and live-call, so those windows start hidden until a window
    // command shows them.
    bool visible;
    bool decorations;
    bool always_on_top;
    bool visible_on_all_workspaces;
    bool skip_taskbar;
    bool accept_first_mouse;
    bool shadow;
};

// Every member is written out, the absent ones included, so that a new member cannot slip in unset.
WindowDefinition make_window(const WindowTraits& traits) {
    // Fields shared by all four windows: centred, focused on creation, maximizable, minimizable,
    // closable, no drag and drop, a visible title bar and default scroll bars. A window needing
    // another value for one of these needs a new WindowTraits member.
    return WindowDefinition{
        .label = traits.label,
        .create = true,
        .url = trellis::FrontendPath{traits.path},
        .userAgent = std::nullopt,
        .dragDropEnabled = false,
        .center = true,
        .x = std::nullopt,
        .y = std::nullopt,
        .width = traits.width,
        .height = traits.height,
        .minWidth = traits.min_width,
        .minHeight = traits.min_height,
        .maxWidth = std::nullopt,
        .maxHeight = std::nullopt,
        .preventOverflow = std::nullopt,
        .resizable = traits.resizable,
        .maximizable = true,
        .minimizable = true,
        .closable = true,
        .title = traits.title,
        .fullscreen = false,
        .focus = true,
        .focusable = traits.focusable,
        .transparent = traits.transparent,
        .maximized = false,
        .visible = traits.visible,
        .decorations = traits.decorations,
        .alwaysOnBottom = false,
        .alwaysOnTop = traits.always_on_top,
        .visibleOnAllWorkspaces = traits.visible_on_all_workspaces,
        .contentProtected = false,
        .skipTaskbar = traits.skip_taskbar,
        .windowClassname = std::nullopt,
        .theme = std::nullopt,
        .titleBarStyle = trellis::TitleBarStyle::visible,
        .trafficLightPosition = std::nullopt,
        .hiddenTitle = false,
        .acceptFirstMouse = traits.accept_first_mouse,
        .tabbingIdentifier = std::nullopt,
        .additionalBrowserArgs = std::nullopt,
        .shadow = traits.shadow,
        .windowEffects = std::nullopt,
        .incognito = false,
        .parent = std::nullopt,
        .proxyUrl = std::nullopt,
        .zoomHotkeysEnabled = false,
        .browserExtensionsEnabled = false,
        .useHttpsScheme = false,
        .devtools = std::nullopt,
        .backgroundColor = std::nullopt,
        .backgroundThrottling = std::nullopt,
        .javascriptDisabled = false,
        .allowLinkPreview = true,
        .disableInputAccessoryView = false,
        .dataDirectory = std::nullopt,
        .dataStoreIdentifier = std::nullopt,
        .scrollBarStyle = trellis::ScrollBarStyle::default_style,
    };
}

} // namespace

// Main comes first. Live-alert opens at 480 by 320 with a minimum of 420 by 280, leaving 60 and 40
// units of slack. Pill is not resizable, so its 36 by 36 minimum lies far below its 320 by 80
// size.
std::vector<WindowDefinition> window_definitions() {
    // clang-format off
    return {
        make_window({.label = "main", .path = "/", .title = "Varnu",
                     .width = 1200, .height = 800, .min_width = 360, .min_height = 200,
                     .resizable = true, .focusable = true, .transparent = false, .visible = true,
                     .decorations = true, .always_on_top = false, .visible_on_all_workspaces = false,
                     .skip_taskbar = false, .accept_first_mouse = false, .shadow = true}),
        make_window({.label = "pill", .path = "/?view=pill", .title = "Varnu recording",
                     .width = 320, .height = 80, .min_width = 36, .min_height = 36,
                     .resizable = false, .focusable = false, .transparent = true, .visible = false,
                     .decorations = false, .always_on_top = true, .visible_on_all_workspaces = true,
                     .skip_taskbar = true, .accept_first_mouse = true, .shadow = false}),
        make_window({.label = "live-alert", .path = "/?view=live-alert", .title = "Incoming Varnu Live",
                     .width = 480, .height = 320, .min_width = 420, .min_height = 280,
                     .resizable = false, .focusable = true, .transparent = false, .visible = false,
                     .decorations = true, .always_on_top = true, .visible_on_all_workspaces = true,
                     .skip_taskbar = false, .accept_first_mouse = true, .shadow = true}),
        make_window({.label = "live-call", .path = "/?view=live-call", .title = "Varnu Live",
                     .width = 980, .height = 720, .min_width = 560, .min_height = 420,
                     .resizable = true, .focusable = true, .transparent = false, .visible = false,
                     .decorations = true, .always_on_top = false, .visible_on_all_workspaces = false,
                     .skip_taskbar = false, .accept_first_mouse = true, .shadow = true}),
    };
    // clang-format on
}

} // namespace varnu::config
