// The shell and notification facilities against the test desktop's real services: GIO's default handlers
// (a stand-in browser that records its arguments) and the notification daemon.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include <glib.h>

#include "framework/facilities/notification_extension.hpp"
#include "framework/facilities/shell_extension.hpp"
#include "framework/platform/desktop_facilities.hpp"
#include "support/file_contents.hpp"
#include "support/temp_directory.hpp"
#include "unit/framework/facility_fakes.hpp"

namespace {

using namespace std::chrono_literals;
using trellis::testing::call_command;
using trellis::testing::FakeRuntime;
using trellis::testing::read_file;

// Runs the main context (libnotify's signals arrive there) until `done` or 10 s have passed.
template <class Condition>
bool spin_until(Condition done) {
    // The condition is tested before each deadline check, so a condition already true returns true
    // at once. The function answers false only once 10 s have passed with `done` still false.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Without blocking, handles every event that is ready on the default main context. It then
        // sleeps 20 ms so that waiting on another process does not spin the CPU.
        while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Runs `command` through the shell and answers its standard output. A command that cannot be
// started gives an empty string, which never equals the "1\n" or "0\n" the tests wait for.
std::string command_output(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        // Each `fgets` call reads at most 255 characters. A longer line arrives in several chunks,
        // which are appended in order.
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        ::pclose(pipe);
    }
    return output;
}

// The text that a markup reader shows for `markup` (the notification daemon reads a body so); nothing when it
// is not well-formed markup.
std::optional<std::string> text_of_markup(const std::string& markup) {
    std::string text;
    GMarkupParser parser{};
    // Only the text callback is set, so tags are dropped and only character data is kept, with
    // entities already decoded ("&amp;" arrives as "&"). The capture-free lambda converts to the
    // plain function pointer the parser needs.
    parser.text = [](GMarkupParseContext*, const gchar* part, gsize length, gpointer data, GError**) {
        static_cast<std::string*>(data)->append(part, length);
    };
    // The wrapper gives the parser a single root element. For example, "a <b>x</b>" becomes
    // "<markup>a <b>x</b></markup>", whose text is "a x".
    const auto wrapped = "<markup>" + markup + "</markup>";
    GMarkupParseContext* context = g_markup_parse_context_new(&parser, GMarkupParseFlags{}, &text, nullptr);
    // Both calls must succeed. `end_parse` is what rejects input that stops inside an open
    // element. Errors are not collected.
    const bool parsed = g_markup_parse_context_parse(context, wrapped.data(), -1, nullptr) != FALSE &&
                        g_markup_parse_context_end_parse(context, nullptr) != FALSE;
    g_markup_parse_context_free(context);
    // A bare "<", as in "1 < 2", makes parsing fail and yields nullopt instead of partial text.
    return parsed ? std::optional{text} : std::nullopt;
}

// Registers a stand-in browser and mail program for the session: a script that writes its arguments, one
// per line, to `record`, and its session id to `record`.sessions.
void install_stand_in_handler(const std::filesystem::path& record) {
    // GIO looks for desktop entries and mimeapps.list under $XDG_DATA_HOME/applications.
    // `ASSERT_NE` in a void function returns early, so nothing is written outside the session.
    const char* data_home = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data_home, nullptr) << "run inside scripts/desktop-session";
    const std::filesystem::path applications = std::filesystem::path{data_home} / "applications";
    std::filesystem::create_directories(applications);
    const auto script = applications / "record-url.sh";
    // `printf '%s\n'` writes each argument on its own line exactly as received, so quotes and
    // `$(...)` inside a URL are recorded literally. Field 6 of /proc/$$/stat is the script's
    // session id, appended to the second file.
    std::ofstream{script} << "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\"; done >> '"
                          << record.string() << "'\ncut -d' ' -f6 /proc/$$/stat >> '" << record.string()
                          << ".sessions'\n";
    // Replaces the file's permissions with read, write and execute for the owner only, so the
    // handler can be launched.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // `%u` in Exec passes one URL per launch. MimeType declares the three schemes the defaults
    // below point at.
    std::ofstream{applications / "record-url.desktop"}
        << "[Desktop Entry]\nType=Application\nName=Record URL\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n";
    // Makes record-url.desktop the default handler for http, https and mailto links.
    std::ofstream{applications / "mimeapps.list"} << "[Default Applications]\n"
                                                     "x-scheme-handler/http=record-url.desktop\n"
                                                     "x-scheme-handler/https=record-url.desktop\n"
                                                     "x-scheme-handler/mailto=record-url.desktop\n";
}

// The shell facility with the stand-in handler as the desktop's browser and mail program.
class DesktopShellFacility : public ::testing::Test {
protected:
    // The handler files are written before `initialize`. If the install fails, the fixture stops
    // before the extension starts.
    void SetUp() override {
        install_stand_in_handler(record);
        ASSERT_TRUE(extension->initialize(app, nullptr).has_value());
    }

    trellis::testing::TempDirectory directory;
    // Declared after `directory`, so it is built from an already constructed temporary directory.
    const std::filesystem::path record = directory.path() / "opened.txt";
    const trellis::AppHandle app{std::make_shared<FakeRuntime>()};
    std::unique_ptr<trellis::Extension> extension = trellis::make_shell_extension();
};

TEST_F(DesktopShellFacility, OpensWebAndMailLinksWithTheDefaultHandlerAsOneArgument) {
    // Contains ; & $( ) ' and ", so any shell parsing along the way would split or change it. The
    // handler must receive it unchanged as a single argument.
    const std::string tricky = "https://varnu.example/docs?q=a;b&c=$(touch%20x)'\"";
    EXPECT_EQ(call_command(*extension, app, "open", nlohmann::json{{"url", tricky}}).value,
              nlohmann::json(nullptr));
    // The handler starts asynchronously, so the record is polled. Equality with `tricky + "\n"`
    // shows exactly one argument line was written.
    ASSERT_TRUE(spin_until([&] { return read_file(record) == tricky + "\n"; })) << read_file(record);

    // This link goes through the UrlOpener state directly, not through the "open" command.
    EXPECT_TRUE(app.try_state<trellis::UrlOpener>()->open("mailto:help@varnu.example").has_value());
    ASSERT_TRUE(spin_until([&] { return read_file(record).ends_with("mailto:help@varnu.example\n"); }));

    // The file: link must be refused. The 200 ms pause gives a wrongly started handler time to
    // write before the test checks that the record still holds only the two earlier links.
    EXPECT_FALSE(app.try_state<trellis::UrlOpener>()->open("file:///etc/passwd").has_value());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(read_file(record), tricky + "\nmailto:help@varnu.example\n");
}

// Web and mail links, the scheme written in either case.
TEST_F(DesktopShellFacility, StartsTheHandlerInASessionOfItsOwn) {
    // The second URL writes its scheme in upper case and must still reach the handler.
    const std::vector<std::string> urls = {"https://varnu.example/a", "HTTPS://varnu.example/b",
                                           "mailto:help@varnu.example"};
    const std::filesystem::path sessions{record.string() + ".sessions"};
    // Each open waits until the sessions file has `started + 1` lines. This keeps handler runs one
    // at a time, so lines in both files line up with `urls`.
    for (std::size_t started = 0; started < urls.size(); ++started) {
        ASSERT_TRUE(app.try_state<trellis::UrlOpener>()->open(urls[started]).has_value());
        ASSERT_TRUE(spin_until([&] {
            return static_cast<std::size_t>(std::ranges::count(read_file(sessions), '\n')) == started + 1;
        })) << read_file(record);
    }
    EXPECT_EQ(read_file(record), urls[0] + "\n" + urls[1] + "\n" + urls[2] + "\n");
    // Session ids are read in the order the handlers ran. Each must differ from the test's own
    // session, `getsid(0)`.
    std::istringstream started_in{read_file(sessions)};
    for (const auto& url : urls) {
        pid_t session = 0;
        started_in >> session;
        EXPECT_NE(session, ::getsid(0)) << url;
    }
}

TEST(DesktopNotificationFacility, ShowsRemovesAndReportsActionsThroughTheDaemon) {
    auto runtime = std::make_shared<FakeRuntime>();
    const trellis::AppHandle app{runtime};
    auto extension = trellis::make_notification_extension("Varnu");
    ASSERT_TRUE(extension->initialize(app, nullptr).has_value());
    // Asks the daemon how many notifications are on screen right now.
    const auto displayed = [] { return command_output("dunstctl count displayed"); };

    ASSERT_TRUE(app.try_state<trellis::Notifier>()->show("Recording saved", "Notes are ready").has_value());
    ASSERT_TRUE(spin_until([&] { return displayed() == "1\n"; })) << displayed();
    command_output("dunstctl close-all");
    // After the daemon closes everything, `get_active` must come back empty, which shows the
    // extension noticed the close.
    ASSERT_TRUE(spin_until([&] { return call_command(*extension, app, "get_active").value->empty(); }));

    // One action type, "meeting", with a single action whose id is "default" and whose title is
    // "Open".
    const nlohmann::json types = {
        {"types", {{{"id", "meeting"}, {"actions", {{{"id", "default"}, {"title", "Open"}}}}}}}};
    ASSERT_TRUE(call_command(*extension, app, "register_action_types", types).value.has_value());
    // The listener for actionPerformed is registered before notifying. The performed action is
    // then read from `runtime->emitted()`.
    ASSERT_TRUE(
        call_command(*extension, app, "register_listener", nlohmann::json{{"event", "actionPerformed"}})
            .value.has_value());
    const auto id = call_command(*extension, app, "notify",
                                 nlohmann::json{{"title", "Meeting"}, {"actionTypeId", "meeting"}})
                        .value;
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(spin_until([&] { return displayed() == "1\n"; }));
    // Asks the daemon to perform the action at index 0 on the displayed notification.
    command_output("dunstctl action 0");
    ASSERT_TRUE(spin_until([&] { return !runtime->emitted().empty(); }));
    // The event carries the id that "notify" answered, the action's id and the notification's
    // action type.
    EXPECT_EQ(runtime->emitted()[0].payload,
              (nlohmann::json{{"id", id->get<int>()}, {"actionId", "default"}, {"actionTypeId", "meeting"}}));

    // Clearing the screen first lets the next wait for "1\n" count only the second notification.
    command_output("dunstctl close-all");
    ASSERT_TRUE(spin_until([&] { return displayed() == "0\n"; })) << displayed();

    const auto second = call_command(*extension, app, "notify", nlohmann::json{{"title", "Second"}}).value;
    ASSERT_TRUE(spin_until([&] { return displayed() == "1\n"; })) << displayed();
    // `remove_active` takes a list of ids and answers null. The daemon's count dropping to 0 then
    // shows the notification was closed.
    EXPECT_EQ(call_command(*extension, app, "remove_active",
                           nlohmann::json{{"notifications", {second->get<int>()}}})
                  .value,
              nlohmann::json(nullptr));
    ASSERT_TRUE(spin_until([&] { return displayed() == "0\n"; })) << displayed();
}

TEST(DesktopNotificationFacility, ShowsTheBodyAsTheTextGiven) {
    auto runtime = std::make_shared<FakeRuntime>();
    const trellis::AppHandle app{runtime};
    auto extension = trellis::make_notification_extension("Varnu");
    ASSERT_TRUE(extension->initialize(app, nullptr).has_value());

    const std::string body =
        R"(Q&A <b>bold</b> <a href="https://varnu.example/x?a=1&b=2">click</a> 1 < 2 'quoted')";
    const std::string title = "Markup & the body";
    ASSERT_TRUE(
        call_command(*extension, app, "notify", nlohmann::json{{"title", title}, {"body", body}}).value);
    // The daemon keeps what it received in its history once the notification is closed.
    std::optional<std::string> received;
    // Each round closes every notification and reads the daemon's history as JSON. `data[0]` is
    // the list of past notifications, searched for one whose summary is the title. Rounds repeat
    // until that notification has arrived.
    ASSERT_TRUE(spin_until([&] {
        command_output("dunstctl close-all");
        const auto history = nlohmann::json::parse(command_output("dunstctl history"));
        for (const auto& shown : history["data"][0]) {
            if (shown["summary"]["data"] == title) {
                received = shown["body"]["data"].get<std::string>();
            }
        }
        return received.has_value();
    }));
    // Since reading as markup drops tags, getting back "<b>bold</b>" as text means the daemon
    // received it escaped, for example as "&lt;b&gt;". A body sent unescaped would lose its tags
    // or fail to parse.
    EXPECT_EQ(text_of_markup(*received), body) << *received;
}

} // namespace
