/*
 * Picks the window to capture from a list of candidates. It first keeps the on-screen windows
 * whose application name matches the fixed list, ignoring ASCII case. It then keeps those that are
 * not tool windows and are at least 320 × 240, and answers the id of the one with the largest
 * area. Each of the two filters that can leave nothing has its own error, which
 * selection_error_message turns into the sentence shown to the user.
 */
#include "window_capture/meeting_window_selection.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <vector>

namespace varnu::window_capture {
namespace {

// Bundle identifiers and executable names of the other desktop platforms, then the executable names of
// the same applications on Linux.
constexpr std::array<std::string_view, 20> meeting_app_names{
    "us.zoom.xos",
    "com.microsoft.teams",
    "com.microsoft.teams2",
    "Cisco-Systems.Spark",
    "com.tinyspeck.slackmacgap",
    "com.hnc.Discord",
    "zoom.exe",
    "ms-teams.exe",
    "teams.exe",
    "webexmta.exe",
    "webex.exe",
    "slack.exe",
    "discord.exe",
    "zoom",
    "slack",
    "discord",
    "teams",
    "teams-for-linux",
    "CiscoCollabHost",
    "webex",
};

// These are doubles because candidate sizes are doubles; both bounds are inclusive, so a 320 × 240
// window qualifies.
constexpr double min_shareable_width = 320.0;
constexpr double min_shareable_height = 240.0;

constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The size test comes first because std::equal with three iterators reads as many characters of
// `right` as `left` has.
bool equal_ignoring_ascii_case(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

bool is_shareable(const WindowCandidate& candidate) {
    // Written as positive comparisons so that a size that is not a number excludes the window.
    return candidate.tool_window == 0 && candidate.width >= min_shareable_width &&
           candidate.height >= min_shareable_height;
}

// Larger area first; the lower id between equal areas.
bool ranks_before(const WindowCandidate& left, const WindowCandidate& right) {
    // Every candidate reaching here has passed is_shareable, so no width or height is NaN and the
    // comparisons below give a strict order.
    const double left_area = left.width * left.height;
    const double right_area = right.width * right.height;
    if (left_area > right_area) {
        return true;
    }
    if (right_area > left_area) {
        return false;
    }
    // Equal areas fall to the id: two 800 × 600 windows with ids 7 and 3 rank id 3 first. Equal
    // ids keep their input order through the stable sort.
    return left.id < right.id;
}

} // namespace

std::string_view selection_error_message(WindowSelectionError error) {
    switch (error) {
    case WindowSelectionError::NoMeetingApp:
        return "No Zoom, Teams, Webex or Slack window is open. Varnu captures the meeting window, so a "
               "browser meeting (Google Meet) can't be captured this way — paste a screenshot into the "
               "notes instead.";
    case WindowSelectionError::NoLargeWindow:
        return "Found the meeting app, but no window big enough to be a shared screen. Is anyone sharing "
               "yet?";
    }
    // Reached only for a value outside the two enumerators, and then gives an empty view.
    return {};
}

bool is_meeting_app(std::string_view app_name) {
    return std::ranges::any_of(
        meeting_app_names, [&](std::string_view name) { return equal_ignoring_ascii_case(app_name, name); });
}

// The window title is not read: applications, sizes and kinds decide.
std::expected<std::uint32_t, WindowSelectionError>
select_meeting_window(std::span<const WindowCandidate> candidates) {
    // References avoid copying each candidate's strings; they point into `candidates`, which
    // outlives this call.
    std::vector<std::reference_wrapper<const WindowCandidate>> meeting_windows;
    for (const auto& candidate : candidates) {
        // The on-screen test comes before the name, so a meeting application whose windows are all
        // off screen gives NoMeetingApp.
        if (candidate.on_screen && is_meeting_app(candidate.app_name)) {
            meeting_windows.emplace_back(candidate);
        }
    }
    if (meeting_windows.empty()) {
        return std::unexpected{WindowSelectionError::NoMeetingApp};
    }

    std::vector<std::reference_wrapper<const WindowCandidate>> shareable;
    std::ranges::copy_if(meeting_windows, std::back_inserter(shareable), is_shareable);
    if (shareable.empty()) {
        return std::unexpected{WindowSelectionError::NoLargeWindow};
    }

    std::ranges::stable_sort(shareable, ranks_before);
    return shareable.front().get().id;
}

} // namespace varnu::window_capture
