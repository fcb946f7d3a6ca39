/*
 * Tests the argument readers behind window commands: target_label, read_size, read_position,
 * read_attention, the CommandArgs boolean getters and read_new_window. Each reader is fed an
 * InvokeCall whose arguments are either JSON or a byte payload. The fixture builds these calls
 * over a FakeAppRuntime and a RecordingResponder, so readers run without a real window. The
 * invalid helper rebuilds the exact error text expected. Successes are checked field by field and
 * failures by whole message, so reader wording and these expectations must change together.
 */
#include <array>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

#include "framework/facilities/window_arguments.hpp"
#include "support/fake_app_runtime.hpp"

namespace {

using trellis::PixelUnit;
using trellis::testing::FakeAppRuntime;
using trellis::testing::RecordingResponder;

// Every call built here carries this command name, and every expected error embeds it through
// invalid(), so the readers are checked to name the command they were invoked with.
constexpr std::string_view command = "plugin:window|set_size";

class WindowArgumentsTest : public ::testing::Test {
protected:
    // Builds an InvokeCall for command with the given arguments. caller fills two consecutive
    // string fields, and target_label falls back to it when no label is given. Each call gets a
    // fresh RecordingResponder over the fixture's shared answer and a handle built from the shared
    // runtime.
    trellis::InvokeCall call_with(trellis::InvokeArgs args, std::string caller = "main") {
        return trellis::InvokeCall{std::string{command},
                                   std::move(args),
                                   trellis::AppHandle{runtime},
                                   caller,
                                   caller,
                                   std::make_unique<RecordingResponder>(answer)};
    }

    // Created once per test and handed to every call from call_with. No test in this file reads
    // answer.
    std::shared_ptr<FakeAppRuntime> runtime = std::make_shared<FakeAppRuntime>();
    std::shared_ptr<RecordingResponder::Answer> answer = std::make_shared<RecordingResponder::Answer>();
};

// Rebuilds the readers' error format: key and command in backticks, then the reason. For example,
// invalid("width", "x") gives "invalid args `width` for command `plugin:window|set_size`: x".
std::string invalid(std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string{key} + "` for command `" + std::string{command} +
           "`: " + std::string{reason};
}

// A missing or null label falls back to the caller's label, and so does a byte payload, which has
// no keys. A label of another type is refused with a type message.
TEST_F(WindowArgumentsTest, TargetIsTheLabelOrElseTheCallersWindow) {
    EXPECT_EQ(trellis::target_label(call_with(nlohmann::json::object(), "pill")), "pill");
    EXPECT_EQ(trellis::target_label(call_with(nlohmann::json{{"label", nullptr}}, "pill")), "pill");
    EXPECT_EQ(trellis::target_label(call_with(nlohmann::json{{"label", "live-call"}})), "live-call");
    EXPECT_EQ(trellis::target_label(call_with(trellis::Bytes{1, 2}, "pill")), "pill");
    EXPECT_EQ(trellis::target_label(call_with(nlohmann::json{{"label", 7}})),
              std::unexpected{invalid("label", "expected a string, found number")});
    EXPECT_EQ(trellis::unknown_window("nope"), "unknown window: nope");
}

// Sizes accept whole and fractional pixels from 1 to 32768, logical unless "unit" says "physical".
// The upper bound 32768 itself is accepted.
TEST_F(WindowArgumentsTest, SizesAreWholeOrFractionalPixelsFromOneToTheCap) {
    struct Case {
        nlohmann::json args;
        double width;
        double height;
        PixelUnit unit;
    };
    const std::vector<Case> accepted{
        {{{"width", 700}, {"height", 500}}, 700, 500, PixelUnit::logical},
        {{{"width", 1}, {"height", 32768}}, 1, 32768, PixelUnit::logical},
        {{{"width", 640.5}, {"height", 480.25}, {"unit", "logical"}}, 640.5, 480.25, PixelUnit::logical},
        {{{"width", 1400}, {"height", 1000}, {"unit", "physical"}}, 1400, 1000, PixelUnit::physical},
    };
    for (const auto& [args, width, height, unit] : accepted) {
        const auto size = trellis::read_size(trellis::CommandArgs{call_with(args)});
        ASSERT_TRUE(size.has_value()) << args.dump() << ": " << size.error();
        EXPECT_EQ(size->width, width) << args.dump();
        EXPECT_EQ(size->height, height) << args.dump();
        EXPECT_EQ(size->unit, unit) << args.dump();
    }
    const std::string range = "expected a number from 1 to 32768";
    // 0, 0.5, negatives and values past 32768 share one range message. That includes
    // 18446744073709551615 and 1e308, which must be refused rather than wrap or overflow into
    // range. Missing keys, wrong types and byte payloads each carry their own reason. A JSON array
    // counts as missing width, since it has no named members.
    const std::vector<std::pair<trellis::InvokeArgs, std::string>> refused{
        {nlohmann::json{{"height", 10}},
         invalid("width", "command plugin:window|set_size missing required key width")},
        {nlohmann::json{{"width", -5}, {"height", 10}}, invalid("width", range)},
        {nlohmann::json{{"width", 0}, {"height", 10}}, invalid("width", range)},
        {nlohmann::json{{"width", 0.5}, {"height", 10}}, invalid("width", range)},
        {nlohmann::json{{"width", 10}, {"height", 32769}}, invalid("height", range)},
        {nlohmann::json{{"width", 10}, {"height", 18446744073709551615ULL}}, invalid("height", range)},
        {nlohmann::json{{"width", 10}, {"height", 1e308}}, invalid("height", range)},
        {nlohmann::json{{"width", "wide"}, {"height", 10}},
         invalid("width", "expected a number, found string")},
        {nlohmann::json{{"width", true}, {"height", 10}},
         invalid("width", "expected a number, found boolean")},
        {nlohmann::json{{"width", nullptr}, {"height", 10}},
         invalid("width", "expected a number, found null")},
        {nlohmann::json{{"width", 10}, {"height", 10}, {"unit", "inches"}},
         invalid("unit", "expected \"logical\" or \"physical\"")},
        {nlohmann::json{{"width", 10}, {"height", 10}, {"unit", 2}},
         invalid("unit", "expected a string, found number")},
        {nlohmann::json::array({10, 10}),
         invalid("width", "command plugin:window|set_size missing required key width")},
        {trellis::Bytes{1},
         invalid("width",
                 "command plugin:window|set_size expected a value for key width but the IPC call used "
                 "a bytes payload")},
    };
    // The expected error is streamed so a row that wrongly succeeds can still be identified.
    for (const auto& [args, error] : refused) {
        const auto size = trellis::read_size(trellis::CommandArgs{call_with(args)});
        ASSERT_FALSE(size.has_value()) << error;
        EXPECT_EQ(size.error(), error);
    }
}

// Positions take the signed range -32768 to 32768, so the lower bound itself is accepted,
// fractions are kept, and 1e9 is refused under y's key.
TEST_F(WindowArgumentsTest, PositionsMayBeNegativeWithinTheCap) {
    const auto position = trellis::read_position(
        trellis::CommandArgs{call_with(nlohmann::json{{"x", -32768}, {"y", 12.5}, {"unit", "physical"}})});
    ASSERT_TRUE(position.has_value()) << position.error();
    EXPECT_EQ(position->x, -32768);
    EXPECT_EQ(position->y, 12.5);
    EXPECT_EQ(position->unit, PixelUnit::physical);

    const auto far =
        trellis::read_position(trellis::CommandArgs{call_with(nlohmann::json{{"x", 0}, {"y", 1e9}})});
    ASSERT_FALSE(far.has_value());
    EXPECT_EQ(far.error(), invalid("y", "expected a number from -32768 to 32768"));
}

// A missing or null "type" means no request. Any other string than the two names is refused.
TEST_F(WindowArgumentsTest, AttentionRequestKinds) {
    using trellis::AttentionRequest;
    const std::vector<std::pair<nlohmann::json, AttentionRequest>> kinds{
        {nlohmann::json::object(), AttentionRequest::none},
        {{{"type", nullptr}}, AttentionRequest::none},
        {{{"type", "informational"}}, AttentionRequest::informational},
        {{{"type", "critical"}}, AttentionRequest::critical},
    };
    for (const auto& [args, kind] : kinds) {
        EXPECT_EQ(trellis::read_attention(trellis::CommandArgs{call_with(args)}), kind) << args.dump();
    }
    EXPECT_EQ(trellis::read_attention(trellis::CommandArgs{call_with(nlohmann::json{{"type", "loud"}})}),
              std::unexpected{invalid("type", "expected \"informational\", \"critical\" or null")});
}

// boolean() requires the key. optional_boolean() succeeds with an empty optional when the key is
// absent, so the outer .value() is safe to call there. A non-boolean value is refused under its
// own key for both.
TEST_F(WindowArgumentsTest, FlagsAreBooleans) {
    const auto call = call_with(nlohmann::json{{"alwaysOnTop", true}, {"other", 1}});
    const trellis::CommandArgs args{call};
    EXPECT_EQ(args.boolean("alwaysOnTop"), true);
    EXPECT_EQ(args.optional_boolean("absent").value(), std::nullopt);
    EXPECT_EQ(args.boolean("other"), std::unexpected{invalid("other", "expected a boolean, found number")});
    EXPECT_EQ(
        args.boolean("absent"),
        std::unexpected{invalid("absent", "command plugin:window|set_size missing required key absent")});
}

// Labels of the configured windows. read_new_window refuses a new window that reuses any of them.
const std::array<std::string, 4> configured{"live-alert", "live-call", "main", "pill"};

// Given only a label, a window opens the front end's "/" at 800x600 with no position. It is
// created visible, focused, focusable, resizable, decorated and closable, and can be maximized and
// minimized.
TEST_F(WindowArgumentsTest, ANewWindowGetsPlainDefaults) {
    const auto window = trellis::read_new_window(
        trellis::CommandArgs{call_with(nlohmann::json{{"label", "extra"}})}, configured);
    ASSERT_TRUE(window.has_value()) << window.error();
    EXPECT_EQ(window->label, "extra");
    EXPECT_EQ(window->url, trellis::PageLocation{trellis::FrontendPath{"/"}});
    EXPECT_EQ(window->title, "");
    EXPECT_EQ(std::pair(window->width, window->height), std::pair(800.0, 600.0));
    EXPECT_FALSE(window->x.has_value());
    EXPECT_TRUE(window->create && window->visible && window->focus && window->focusable &&
                window->resizable && window->decorations && window->closable && window->maximizable &&
                window->minimizable);
    // devtools is optional, so value_or(false) treats unset as off.
    EXPECT_FALSE(window->alwaysOnTop || window->center || window->devtools.value_or(false));
}

// Each option given is carried over. The label uses every allowed punctuation mark. An http(s) url
// becomes a WebAddress holding the parsed Url, while one starting with "/" stays a FrontendPath
// for resolve_page.
TEST_F(WindowArgumentsTest, ANewWindowTakesItsOptions) {
    const nlohmann::json args{{"label", "extra/2:b_c-d"},
                              {"url", "https://example.org/page"},
                              {"title", "Extra"},
                              {"width", 400},
                              {"height", 300},
                              {"x", 10},
                              {"y", -20},
                              {"center", true},
                              {"resizable", false},
                              {"decorations", false},
                              {"alwaysOnTop", true},
                              {"visible", false},
                              {"focus", false}};
    const auto window = trellis::read_new_window(trellis::CommandArgs{call_with(args)}, configured);
    ASSERT_TRUE(window.has_value()) << window.error();
    EXPECT_EQ(window->url, trellis::PageLocation{
                               trellis::WebAddress{trellis::Url::parse("https://example.org/page").value()}});
    EXPECT_EQ(window->title, "Extra");
    EXPECT_EQ(std::pair(window->width, window->height), std::pair(400.0, 300.0));
    EXPECT_EQ(std::pair(window->x, window->y), std::pair(std::optional{10.0}, std::optional{-20.0}));
    EXPECT_TRUE(window->center && window->alwaysOnTop);
    EXPECT_FALSE(window->resizable || window->decorations || window->visible || window->focus);

    const auto path = trellis::read_new_window(
        trellis::CommandArgs{call_with(nlohmann::json{{"label", "extra"}, {"url", "/?view=extra"}})},
        configured);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(path->url, trellis::PageLocation{trellis::FrontendPath{"/?view=extra"}});
}

// Labels are refused when they name a configured window or break the 1-to-128 character rule. URLs
// other than http, https or a front-end path are refused. An x without a y is reported against y,
// and a y without an x against x, so the message names the key that is missing.
TEST_F(WindowArgumentsTest, ANewWindowRefusesReservedOrMalformedLabelsAndOtherSchemes) {
    const std::string label_rule =
        "a window label is 1 to 128 letters, digits and \"-\", \"/\", \":\", \"_\"";
    const std::string schemes = "only http and https URLs and front-end paths can be opened";
    const std::vector<std::pair<nlohmann::json, std::string>> refused{
        {nlohmann::json::object(),
         invalid("label", "command plugin:window|set_size missing required key label")},
        {{{"label", "pill"}}, invalid("label", "\"pill\" belongs to a configured window")},
        {{{"label", "main"}}, invalid("label", "\"main\" belongs to a configured window")},
        {{{"label", ""}}, invalid("label", label_rule)},
        {{{"label", "bad label!"}}, invalid("label", label_rule)},
        {{{"label", "Main\n"}}, invalid("label", label_rule)},
        {{{"label", std::string(129, 'a')}}, invalid("label", label_rule)},
        {{{"label", "x"}, {"url", "javascript:alert(1)"}}, invalid("url", schemes)},
        {{{"label", "x"}, {"url", "file:///etc/passwd"}}, invalid("url", schemes)},
        {{{"label", "x"}, {"url", "varnu://open"}}, invalid("url", schemes)},
        {{{"label", "x"}, {"url", 5}}, invalid("url", "expected a string, found number")},
        {{{"label", "x"}, {"width", -1}}, invalid("width", "expected a number from 1 to 32768")},
        {{{"label", "x"}, {"height", 40000}}, invalid("height", "expected a number from 1 to 32768")},
        {{{"label", "x"}, {"x", 5}}, invalid("y", "\"x\" and \"y\" go together")},
        {{{"label", "x"}, {"y", 5}}, invalid("x", "\"x\" and \"y\" go together")},
        {{{"label", "x"}, {"visible", "yes"}}, invalid("visible", "expected a boolean, found string")},
    };
    for (const auto& [args, error] : refused) {
        const auto window = trellis::read_new_window(trellis::CommandArgs{call_with(args)}, configured);
        ASSERT_FALSE(window.has_value()) << args.dump();
        EXPECT_EQ(window.error(), error) << args.dump();
    }
    // 128 characters is the longest accepted label; the 129-character label above is refused.
    EXPECT_TRUE(trellis::is_valid_window_label(std::string(128, 'a')));
}

} // namespace
