/*
 * Turns an accelerator written by a page, such as "CmdOrCtrl+Shift+Q", into the toolkit's
 * notation, here "<Control><Shift>q". The text is split on "+", every part but the last is looked
 * up as a modifier and the last as a key, both without regard to case; any unknown part yields an
 * error quoting the whole text.
 */
#include "framework/facilities/menu_accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

namespace trellis {
namespace {

std::string lower(std::string_view text) {
    std::string result{text};
    // Characters go through unsigned char so bytes above 127 reach std::tolower as non-negative
    // values.
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

// Modifier names as pages write them (compared without regard to case) and the toolkit's.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> modifiers{{
    {"cmdorctrl", "<Control>"},
    {"commandorcontrol", "<Control>"},
    {"ctrl", "<Control>"},
    {"control", "<Control>"},
    {"cmd", "<Super>"},
    {"command", "<Super>"},
    {"super", "<Super>"},
    {"meta", "<Super>"},
    {"shift", "<Shift>"},
    {"alt", "<Alt>"},
    {"option", "<Alt>"},
    {"altgr", "<Mod5>"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 36> named_keys{{
    {"enter", "Return"},
    {"return", "Return"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"space", "space"},
    {"tab", "Tab"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"plus", "plus"},
    {",", "comma"},
    {".", "period"},
    {"-", "minus"},
    {"=", "equal"},
    {"/", "slash"},
    {";", "semicolon"},
    {"'", "apostrophe"},
    {"[", "bracketleft"},
    {"]", "bracketright"},
    {"\\", "backslash"},
    {"`", "grave"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"printscreen", "Print"},
    {"minus", "minus"},
    {"equal", "equal"},
}};

std::optional<std::string> key_name(std::string_view key) {
    const auto name = lower(key);
    // A single letter or digit is its own name, lowercased: "Q" gives "q".
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        return name;
    }
    for (const auto& [page_name, toolkit_name] : named_keys) {
        if (page_name == name) {
            return std::string{toolkit_name};
        }
    }
    // F1 to F24.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
        std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
        const int number = std::stoi(name.substr(1));
        if (number >= 1 && number <= 24 && name[1] != '0') {
            return "F" + name.substr(1);
        }
    }
    return std::nullopt;
}

} // namespace

std::expected<std::string, std::string> toolkit_accelerator(std::string_view text) {
    const auto invalid = [&](std::string_view reason) {
        return std::unexpected{"invalid accelerator \"" + std::string{text} + "\": " + std::string{reason}};
    };
    // Empty text and text longer than 64 characters are refused before splitting.
    if (text.empty() || text.size() > 64) {
        return invalid("expected modifiers and a key, such as \"CmdOrCtrl+Shift+Q\"");
    }
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        // A trailing "+" after a "+" is the plus key itself ("Ctrl++").
        auto plus = text.find('+', start);
        // For "Ctrl++", the second search starts at 5 and finds the "+" there; since it is also
        // the last character, the part becomes "+" instead of two empty parts.
        if (plus == start && plus + 1 == text.size()) {
            plus = std::string_view::npos;
        }
        parts.push_back(
            text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos) {
            break;
        }
        start = plus + 1;
    }
    std::string result;
    // Every part before the last must be a modifier, so an empty one, as in "Ctrl++A", is reported
    // as an unknown modifier.
    for (std::size_t index = 0; index + 1 < parts.size(); ++index) {
        const auto name = lower(parts[index]);
        const auto found = std::ranges::find(modifiers, std::string_view{name},
                                             &std::pair<std::string_view, std::string_view>::first);
        if (found == modifiers.end()) {
            return invalid("unknown modifier \"" + std::string{parts[index]} + "\"");
        }
        // A modifier given twice, or under two names, appears once: "Ctrl+Control+A" gives
        // "<Control>a".
        if (result.find(found->second) == std::string::npos) {
            result += found->second;
        }
    }
    // A lone "+" key is looked up as "plus"; a "+" trailing a key, as in "A+", leaves an empty
    // last part that is refused as an unknown key.
    const auto key = key_name(parts.back() == "+" ? std::string_view{"plus"} : parts.back());
    if (!key) {
        return invalid("unknown key \"" + std::string{parts.back()} + "\"");
    }
    return result + *key;
}

} // namespace trellis
