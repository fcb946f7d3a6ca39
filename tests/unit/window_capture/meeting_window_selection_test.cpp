/*
 * Tests how a meeting window is chosen from top-level window candidates and how each failure is
 * worded. is_meeting_app is checked against accepted and rejected names. select_meeting_window is
 * checked against a table of candidate lists, each naming the id it must pick or the error it must
 * give.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "window_capture/meeting_window_selection.hpp"

namespace {

using varnu::window_capture::is_meeting_app;
using varnu::window_capture::select_meeting_window;
using varnu::window_capture::WindowCandidate;
using varnu::window_capture::WindowSelectionError;

// Candidates default to an on-screen window with tool_window 0 and no title, so each case states
// only what it varies.
WindowCandidate window(std::string app, double width, double height, std::uint32_t id,
                       std::uint32_t tool_window = 0, bool on_screen = true) {
    return WindowCandidate{.app_name = std::move(app),
                           .window_title = std::nullopt,
                           .width = width,
                           .height = height,
                           .id = id,
                           .tool_window = tool_window,
                           .on_screen = on_screen};
}

TEST(MeetingAppName, MatchesWholeNamesIgnoringAsciiCaseOnly) {
    for (const char* name :
         {"ZOOM.EXE", "Teams.Exe", "com.hnc.discord", "us.zoom.xos", "WebexMTA.exe", "zoom", "Slack",
          "teams-for-linux", "ciscocollabhost", "webex", "DISCORD", "teams"}) {
        EXPECT_TRUE(is_meeting_app(name)) << name;
    }
    // The rejected names include partial names and names padded with spaces or suffixes. They also
    // include full paths, names that match only under Unicode case folding (the Kelvin sign), and
    // names with extra non-ASCII bytes.
    for (const char* name :
         {"", "zoo", "zoom.exe ", " zoom", "zoom.exe.bak", "C:\\Program Files\\Zoom\\bin\\zoom.exe",
          "/opt/zoom/zoom", "com.microsoft.teams3", "SLA\u212A.EXE", "zoom\xC3\xA9", "zoomer"}) {
        EXPECT_FALSE(is_meeting_app(name)) << name;
    }
}

struct SelectionCase {
    const char* name;
    std::vector<WindowCandidate> candidates;
    std::expected<std::uint32_t, WindowSelectionError> expected;
};

TEST(SelectMeetingWindow, PicksTheLargestShareableMeetingWindow) {
    const double nan = std::nan("");
    // Off-screen windows count as if the app were absent, while tool windows still count as the
    // app being found, so the two cases give different errors. The 320 × 240 minimum is inclusive
    // and a NaN width fails it. The larger area wins (500000 over 490000), equal areas go to the
    // lower id, and ids compare as unsigned.
    const std::vector<SelectionCase> cases{
        {"empty list", {}, std::unexpected{WindowSelectionError::NoMeetingApp}},
        {"no meeting app",
         {window("firefox", 1920, 1080, 1)},
         std::unexpected{WindowSelectionError::NoMeetingApp}},
        {"path is not a name",
         {window("/usr/bin/zoom", 1920, 1080, 1)},
         std::unexpected{WindowSelectionError::NoMeetingApp}},
        {"off screen only",
         {window("zoom", 1920, 1080, 1, 0, false)},
         std::unexpected{WindowSelectionError::NoMeetingApp}},
        {"tool windows only",
         {window("zoom", 1920, 1080, 1, 1), window("Slack.exe", 800, 600, 2, 7)},
         std::unexpected{WindowSelectionError::NoLargeWindow}},
        {"too small",
         {window("zoom", 319, 1000, 1), window("zoom", 1000, 239, 2), window("zoom", nan, 600, 3)},
         std::unexpected{WindowSelectionError::NoLargeWindow}},
        {"exactly the minimum", {window("zoom", 320, 240, 9)}, 9u},
        {"area decides, not shape", {window("zoom", 700, 700, 1), window("zoom", 1000, 500, 2)}, 2u},
        {"tie goes to the lower id", {window("teams", 800, 600, 20), window("teams", 600, 800, 10)}, 10u},
        {"top bit makes an id larger",
         {window("zoom", 800, 600, 0x80000000u), window("zoom", 800, 600, 0x7FFFFFFFu)},
         0x7FFFFFFFu},
        {"small window of one app does not hide another app",
         {window("slack", 300, 200, 1), window("Discord.exe", 1280, 720, 2),
          window("firefox", 3840, 2160, 3)},
         2u},
        {"minimised meeting window beside a visible one",
         {window("zoom", 2560, 1440, 1, 0, false), window("zoom", 1280, 720, 2)},
         2u},
    };
    for (const auto& c : cases) {
        // The case name is printed on failure because the loop would otherwise hide which row
        // broke.
        EXPECT_EQ(select_meeting_window(c.candidates), c.expected) << c.name;
    }
}

TEST(SelectMeetingWindow, NamesEachFailureWithItsSentence) {
    // The sentences are compared verbatim because capture_meeting_window returns them unchanged as
    // its error text.
    EXPECT_EQ(
        varnu::window_capture::selection_error_message(WindowSelectionError::NoMeetingApp),
        "No Zoom, Teams, Webex or Slack window is open. Varnu captures the meeting window, so a browser "
        "meeting (Google Meet) can't be captured this way — paste a screenshot into the notes instead.");
    EXPECT_EQ(
        varnu::window_capture::selection_error_message(WindowSelectionError::NoLargeWindow),
        "Found the meeting app, but no window big enough to be a shared screen. Is anyone sharing yet?");
}

} // namespace
