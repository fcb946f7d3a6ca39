#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "framework/facilities/window_geometry.hpp"
#include "framework/runtime/command_args.hpp"
#include "framework/runtime/invoke_call.hpp"
#include "framework/settings/window_definition.hpp"

namespace trellis {

// Readers for the window and webview facilities' arguments. Every error is a text for the page.

// The window a command acts on: "label" when given, else the calling page's own window.
[[nodiscard]] std::expected<std::string, std::string> target_label(const InvokeCall& call);

// "unit": "logical" (the default) or "physical".
[[nodiscard]] std::expected<PixelUnit, std::string> read_unit(const CommandArgs& args);

struct SizeRequest {
    double width = 0;
    double height = 0;
    PixelUnit unit = PixelUnit::logical;
};

// "width" and "height", each from 1 to max_window_extent, in "unit".
[[nodiscard]] std::expected<SizeRequest, std::string> read_size(const CommandArgs& args);

struct PositionRequest {
    double x = 0;
    double y = 0;
    PixelUnit unit = PixelUnit::logical;
};

// "x" and "y", each within ±max_window_extent, in "unit".
[[nodiscard]] std::expected<PositionRequest, std::string> read_position(const CommandArgs& args);

enum class AttentionRequest { none, informational, critical };

// "type": "informational", "critical", or null/absent (which withdraws the request).
[[nodiscard]] std::expected<AttentionRequest, std::string> read_attention(const CommandArgs& args);

// A label of letters, digits and "-", "/", ":", "_", at most 128 bytes.
bool is_valid_window_label(std::string_view label);

// The definition of a window that a page opens at run time: "label" (required; not one of
// `reserved_labels`), "url" (a front-end path, or an http/https URL; default "/"), "title", "width",
// "height" (logical), "x" and "y" (both or neither), "center", "resizable", "decorations", "alwaysOnTop",
// "visible", "focus".
[[nodiscard]] std::expected<WindowDefinition, std::string>
read_new_window(const CommandArgs& args, std::span<const std::string> reserved_labels);

// The text for a window label that names no window.
std::string unknown_window(std::string_view label);

} // namespace trellis
