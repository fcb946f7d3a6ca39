#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/values/page_location.hpp"

namespace trellis {

enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };
enum class ScrollBarStyle { default_style, fluent_overlay };
enum class WindowEffectState { follows_window_active_state, active, inactive };

// Four 8-bit channels.
struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// The distance, in whole pixels, that a window keeps from its monitor's edges.
struct OverflowMargin {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const OverflowMargin&, const OverflowMargin&) = default;
};

// Keep the window within its monitor: on or off, or with a margin.
using PreventOverflow = std::variant<bool, OverflowMargin>;

struct WindowEffects {
    std::vector<std::string> effects; // native effect names, applied in order
    std::optional<WindowEffectState> state;
    std::optional<double> radius;
    std::optional<Color> color;
    friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

// How one window starts. Members carry the names of the configuration's window keys, in their order.
// Sizes and positions are logical pixels. An absent optional means "not configured", which is not the same
// as an empty text, false or zero.
struct WindowDefinition {
    std::string label;
    bool create = false;
    PageLocation url;
    std::optional<std::string> userAgent;
    bool dragDropEnabled = false;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 0;
    double height = 0;
    std::optional<double> minWidth;
    std::optional<double> minHeight;
    std::optional<double> maxWidth;
    std::optional<double> maxHeight;
    std::optional<PreventOverflow> preventOverflow;
    bool resizable = false;
    bool maximizable = false;
    bool minimizable = false;
    bool closable = false;
    std::string title;
    bool fullscreen = false;
    bool focus = false;
    bool focusable = false;
    bool transparent = false;
    bool maximized = false;
    bool visible = false;
    bool decorations = false;
    bool alwaysOnBottom = false;
    bool alwaysOnTop = false;
    bool visibleOnAllWorkspaces = false;
    bool contentProtected = false;
    bool skipTaskbar = false;
    std::optional<std::string> windowClassname;
    std::optional<Theme> theme;
    TitleBarStyle titleBarStyle = TitleBarStyle::visible;
    std::optional<LogicalPosition> trafficLightPosition;
    bool hiddenTitle = false;
    bool acceptFirstMouse = false;
    std::optional<std::string> tabbingIdentifier;
    std::optional<std::string> additionalBrowserArgs;
    bool shadow = false;
    std::optional<WindowEffects> windowEffects;
    bool incognito = false;
    std::optional<std::string> parent; // label of the owning window
    std::optional<Url> proxyUrl;
    bool zoomHotkeysEnabled = false;
    bool browserExtensionsEnabled = false;
    bool useHttpsScheme = false;
    std::optional<bool> devtools;
    std::optional<Color> backgroundColor;
    std::optional<BackgroundThrottling> backgroundThrottling;
    bool javascriptDisabled = false;
    bool allowLinkPreview = false;
    bool disableInputAccessoryView = false;
    std::optional<std::filesystem::path> dataDirectory;
    std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::default_style;

    friend bool operator==(const WindowDefinition&, const WindowDefinition&) = default;
};

} // namespace trellis
