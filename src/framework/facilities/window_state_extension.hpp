#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/extension.hpp"

namespace trellis {

// The kinds of window state that can be saved and restored.
namespace window_state {
inline constexpr std::uint32_t size = 0x01;
inline constexpr std::uint32_t position = 0x02;
inline constexpr std::uint32_t maximized = 0x04;
inline constexpr std::uint32_t visible = 0x08;
inline constexpr std::uint32_t decorations = 0x10; // recorded only: a window's frame is its own
inline constexpr std::uint32_t fullscreen = 0x20;
inline constexpr std::uint32_t all = 0x3F;

inline constexpr std::string_view file_name = ".window-state.json";
} // namespace window_state

struct WindowStateSettings {
    std::vector<std::string> excluded_windows; // labels neither restored nor recorded
    std::uint32_t restored = window_state::all;
};

// The "window-state" extension: reads app_config_dir()/.window-state.json at initialisation, restores a
// window's saved state when it is created (fitted to the monitors it finds), follows the window while it
// changes, records it when it closes and writes the whole file when the application exits. A file that is
// not a small regular file of the right form costs one "[varnu]" line and is rewritten at exit. No page
// commands.
std::unique_ptr<Extension> make_window_state_extension(WindowStateSettings settings);

} // namespace trellis
