/*
 * Turns a page's command arguments into typed window requests. Each reader pulls its keys through
 * CommandArgs and returns the first error text unchanged, so a request is either read whole or
 * rejected with one message. read_new_window starts from new_window_defaults and lets each
 * optional key override a default. Page locations split into front-end paths and parsed http/https
 * addresses. Labels are checked against a character set, a byte limit and the configured windows'
 * labels.
 */
#include "framework/facilities/window_arguments.hpp"

#include <algorithm>

#include "framework/values/url.hpp"

namespace trellis {
namespace {

constexpr std::size_t max_label_bytes = 128;
constexpr double default_new_window_width = 800;
constexpr double default_new_window_height = 600;

// Leaves `target` untouched when the key is absent, so the caller's default survives; an error
// from optional_boolean is passed on.
std::expected<void, std::string> read_flag_into(const CommandArgs& args, std::string_view key, bool& target) {
    const auto flag = args.optional_boolean(key);
    if (!flag) {
        return std::unexpected{flag.error()};
    }
    if (*flag) {
        target = **flag;
    }
    return {};
}

// Only `text` is folded, and only ASCII A–Z, so `lower_case` must already be lower case: "HTTPS"
// matches "https".
bool equal_ignoring_case(std::string_view text, std::string_view lower_case) {
    return std::ranges::equal(text, lower_case, [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// An absolute URL names its scheme before any "/", "?" or "#"; anything else is a front-end path.
bool looks_absolute(std::string_view text) {
    // With no "/", "?" or "#", find_first_of gives npos, the largest value, so any colon counts.
    // "mailto:x" looks absolute, while "/a:b" and "a/b:c" do not.
    const auto colon = text.find(':');
    return colon != std::string_view::npos && colon < text.find_first_of("/?#");
}

std::expected<PageLocation, std::string> read_page(const CommandArgs& args) {
    const auto text = args.optional_string("url");
    if (!text) {
        return std::unexpected{text.error()};
    }
    if (!*text) {
        // An absent "url" opens the front-end root.
        return FrontendPath{"/"};
    }
    if (!looks_absolute(**text)) {
        return FrontendPath{**text};
    }
    // The scheme is everything before the first colon, which looks_absolute guaranteed exists.
    const auto scheme = std::string_view{**text}.substr(0, (*text)->find(':'));
    if (!equal_ignoring_case(scheme, "http") && !equal_ignoring_case(scheme, "https")) {
        return std::unexpected{
            args.error("url", "only http and https URLs and front-end paths can be opened")};
    }
    auto url = Url::parse(**text);
    if (!url) {
        return std::unexpected{args.error("url", url.error())};
    }
    return WebAddress{std::move(*url)};
}

WindowDefinition new_window_defaults(std::string label, PageLocation page) {
    WindowDefinition window;
    window.label = std::move(label);
    window.create = true;
    window.url = std::move(page);
    window.width = default_new_window_width;
    window.height = default_new_window_height;
    window.resizable = true;
    window.maximizable = true;
    window.minimizable = true;
    window.closable = true;
    window.focus = true;
    window.focusable = true;
    window.visible = true;
    window.decorations = true;
    return window;
}

} // namespace

std::string unknown_window(std::string_view label) {
    return "unknown window: " + std::string{label};
}

std::expected<std::string, std::string> target_label(const InvokeCall& call) {
    const auto label = CommandArgs{call}.optional_string("label");
    if (!label) {
        return std::unexpected{label.error()};
    }
    // Without "label" the command targets the caller's own window.
    return label->value_or(call.window_label());
}

std::expected<PixelUnit, std::string> read_unit(const CommandArgs& args) {
    const auto unit = args.optional_string("unit");
    if (!unit) {
        return std::unexpected{unit.error()};
    }
    // Without "unit" the default is logical; matching is exact, so "Logical" is an error.
    if (!*unit || **unit == "logical") {
        return PixelUnit::logical;
    }
    if (**unit == "physical") {
        return PixelUnit::physical;
    }
    return std::unexpected{args.error("unit", "expected \"logical\" or \"physical\"")};
}

std::expected<SizeRequest, std::string> read_size(const CommandArgs& args) {
    // Read in the order width, height, unit, so only the first bad field is reported.
    const auto width = args.number("width", 1, max_window_extent);
    if (!width) {
        return std::unexpected{width.error()};
    }
    const auto height = args.number("height", 1, max_window_extent);
    if (!height) {
        return std::unexpected{height.error()};
    }
    const auto unit = read_unit(args);
    if (!unit) {
        return std::unexpected{unit.error()};
    }
    return SizeRequest{*width, *height, *unit};
}

std::expected<PositionRequest, std::string> read_position(const CommandArgs& args) {
    // The range is symmetric: x = −500 is accepted, −40000 is not.
    const auto x = args.number("x", -max_window_extent, max_window_extent);
    if (!x) {
        return std::unexpected{x.error()};
    }
    const auto y = args.number("y", -max_window_extent, max_window_extent);
    if (!y) {
        return std::unexpected{y.error()};
    }
    const auto unit = read_unit(args);
    if (!unit) {
        return std::unexpected{unit.error()};
    }
    return PositionRequest{*x, *y, *unit};
}

std::expected<AttentionRequest, std::string> read_attention(const CommandArgs& args) {
    const auto type = args.optional_string("type");
    if (!type) {
        return std::unexpected{type.error()};
    }
    if (!*type) {
        return AttentionRequest::none;
    }
    if (**type == "informational") {
        return AttentionRequest::informational;
    }
    if (**type == "critical") {
        return AttentionRequest::critical;
    }
    return std::unexpected{args.error("type", "expected \"informational\", \"critical\" or null")};
}

bool is_valid_window_label(std::string_view label) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '/' || c == ':' || c == '_';
    };
    // Checks bytes, so any non-ASCII character fails, since its bytes are all 0x80 or above.
    return !label.empty() && label.size() <= max_label_bytes && std::ranges::all_of(label, allowed);
}

std::expected<WindowDefinition, std::string> read_new_window(const CommandArgs& args,
                                                             std::span<const std::string> reserved_labels) {
    auto label = args.string("label");
    if (!label) {
        return std::unexpected{label.error()};
    }
    if (!is_valid_window_label(*label)) {
        return std::unexpected{
            args.error("label", "a window label is 1 to 128 letters, digits and \"-\", \"/\", \":\", \"_\"")};
    }
    // An exact, case-sensitive match: "Main" is accepted when "main" is reserved.
    if (std::ranges::find(reserved_labels, *label) != reserved_labels.end()) {
        return std::unexpected{args.error("label", "\"" + *label + "\" belongs to a configured window")};
    }
    auto page = read_page(args);
    if (!page) {
        return std::unexpected{page.error()};
    }
    // Defaults are set before the optional keys are read, so value_or below falls back to them.
    // Width becomes 800, height 600, and the listed flags true. center and alwaysOnTop keep
    // WindowDefinition's own values.
    auto window = new_window_defaults(std::move(*label), std::move(*page));

    const auto title = args.optional_string("title");
    if (!title) {
        return std::unexpected{title.error()};
    }
    window.title = title->value_or("");
    const auto width = args.optional_number("width", 1, max_window_extent);
    const auto height = args.optional_number("height", 1, max_window_extent);
    if (!width || !height) {
        // Both are read before either is checked; a width error is reported ahead of a height
        // error.
        return std::unexpected{!width ? width.error() : height.error()};
    }
    window.width = width->value_or(window.width);
    window.height = height->value_or(window.height);
    const auto x = args.optional_number("x", -max_window_extent, max_window_extent);
    const auto y = args.optional_number("y", -max_window_extent, max_window_extent);
    if (!x || !y) {
        return std::unexpected{!x ? x.error() : y.error()};
    }
    if (x->has_value() != y->has_value()) {
        // A lone coordinate is rejected naming the missing one: {"x": 10} reports "y".
        return std::unexpected{args.error(x->has_value() ? "y" : "x", "\"x\" and \"y\" go together")};
    }
    // The optionals are copied as they are, so omitting both leaves x and y empty.
    window.x = *x;
    window.y = *y;
    // Each flag overwrites its default only when present; the loop stops at the first malformed
    // one.
    for (const auto& [key, flag] : {std::pair<std::string_view, bool*>{"center", &window.center},
                                    {"resizable", &window.resizable},
                                    {"decorations", &window.decorations},
                                    {"alwaysOnTop", &window.alwaysOnTop},
                                    {"visible", &window.visible},
                                    {"focus", &window.focus}}) {
        if (auto read = read_flag_into(args, key, *flag); !read) {
            return std::unexpected{read.error()};
        }
    }
    return window;
}

} // namespace trellis
