/*
 * Builds a small permission table by hand and checks how the authority admits a command key for a
 * window label, a webview label and a caller origin. It also checks the helpers that form command
 * keys, split permission references and derive a manifest's identifiers. The helpers patterns,
 * local and remote compile glob texts with value(), so a bad pattern throws while the table is
 * being built instead of failing one case. Each test builds its own authority from
 * fixture_authority, so no state passes between tests.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "framework/permissions/permission_authority.hpp"
#include "support/admission_cases.hpp"

namespace trellis {
namespace {

// Compiles each text in order; value() throws on a pattern that does not compile.
std::vector<GlobPattern> patterns(std::initializer_list<std::string_view> texts) {
    std::vector<GlobPattern> compiled;
    for (const auto text : texts) {
        compiled.push_back(GlobPattern::compile(text).value());
    }
    return compiled;
}

// A grant for local callers only. An empty windows list with webview patterns makes a grant that
// only a webview label can match, as plugin:event|emit uses below.
GrantedCommand local(std::initializer_list<std::string_view> windows,
                     std::initializer_list<std::string_view> webviews = {}) {
    return {.context = LocalExecution{},
            .windows = patterns(windows),
            .webviews = patterns(webviews),
            .scope_id = std::nullopt};
}

// A grant that serves only remote callers whose URL matches the compiled pattern; it has no
// webview patterns.
GrantedCommand remote(std::string_view url, std::initializer_list<std::string_view> windows) {
    return {.context = RemoteExecution{GlobPattern::compile(url).value()},
            .windows = patterns(windows),
            .webviews = {},
            .scope_id = std::nullopt};
}

// A small table with one example of each kind of grant.
PermissionAuthority fixture_authority() {
    // plugin:window|show holds two local grants that both match "main", which is how a case can
    // expect two admitting grants; plugin:path|join grants every window but denies "pill".
    ResolvedPermissions resolved;
    resolved.grants["plugin:window|close"] = {local({"main", "live-*"})};
    resolved.grants["plugin:window|show"] = {local({"main"}), local({"main", "pill"})};
    resolved.grants["plugin:event|emit"] = {local({}, {"panel"})};
    resolved.grants["plugin:shell|open"] = {remote("https://docs.example/*", {"main"}), local({"main"})};
    resolved.grants["plugin:path|join"] = {local({"*"})};
    resolved.denials["plugin:path|join"] = {local({"pill"})};
    return PermissionAuthority{{}, std::move(resolved)};
}

// Each case gives a key, a window label, a webview label, an origin and the number of grants
// expected to admit the call; zero means the call is refused.
TEST(PermissionAuthority, AnswersByKeyContextAndLabels) {
    const auto authority = fixture_authority();
    const auto docs = CallerOrigin::remote("https://docs.example/guide");
    const auto other = CallerOrigin::remote("https://evil.example/");
    // For plugin:shell|open a matching remote page is admitted once, by the remote grant alone,
    // and a local caller once, by the local grant alone, since each grant serves only its own kind
    // of caller.
    const testing::AdmissionCase cases[] = {
        {"plugin:window|close", "main", "main", CallerOrigin::local(), 1},
        {"plugin:window|close", "live-call", "live-call", CallerOrigin::local(), 1},
        {"plugin:window|close", "pill", "pill", CallerOrigin::local(), 0},
        {"plugin:window|close", "main", "main", docs, 0}, // a local grant never serves a remote page
        {"plugin:window|close", "pill", "main", CallerOrigin::local(),
         0}, // the webview label is no window label
        {"plugin:window|hide", "main", "main", CallerOrigin::local(), 0}, // no such key
        {"plugin:window|show", "main", "main", CallerOrigin::local(), 2},
        {"plugin:window|show", "pill", "pill", CallerOrigin::local(), 1},
        {"plugin:event|emit", "elsewhere", "panel", CallerOrigin::local(), 1}, // admitted by webview label
        {"plugin:event|emit", "panel", "main", CallerOrigin::local(), 0},
        {"plugin:shell|open", "main", "main", docs, 1},
        {"plugin:shell|open", "main", "main", other, 0},
        {"plugin:shell|open", "pill", "pill", docs, 0},
        {"plugin:shell|open", "main", "main", CallerOrigin::local(), 1},
        {"plugin:path|join", "main", "main", CallerOrigin::local(), 1},
        {"plugin:path|join", "pill", "pill", CallerOrigin::local(), 0}, // the denial wins over the grant
    };
    testing::expect_admissions(authority, cases);
}

// admitting_grants returns pointers into the resolved table, so the test compares addresses, and
// the order must follow the grant list.
TEST(PermissionAuthority, AnswersWithTheGrantsInTheirListOrder) {
    const auto authority = fixture_authority();
    // Held by reference, so the addresses compared below are those of the stored grants.
    const auto& listed = authority.resolved().grants.at("plugin:window|show");
    const auto grants =
        authority.admitting_grants("plugin:window|show", "main", "main", CallerOrigin::local());
    ASSERT_EQ(grants.size(), 2u);
    EXPECT_EQ(grants[0], &listed[0]);
    EXPECT_EQ(grants[1], &listed[1]);
}

// Only a "core:" prefix is dropped before the key is formed; a bare "core" facility keeps its
// name.
TEST(CommandKey, DropsTheCorePrefixOnly) {
    EXPECT_EQ(command_key("core:window", "close"), "plugin:window|close");
    EXPECT_EQ(command_key("deep-link", "get_current"), "plugin:deep-link|get_current");
    EXPECT_EQ(command_key("core", "x"), "plugin:core|x");
}

// The split is at the last colon, so a facility may itself contain a colon; with no colon the
// facility is empty and the whole text is the identifier.
TEST(PermissionReference, SplitsAtTheLastColon) {
    const auto qualified = split_permission_reference("core:window:default");
    EXPECT_EQ(qualified.facility, "core:window");
    EXPECT_EQ(qualified.identifier, "default");
    const auto bare = split_permission_reference("allow-close");
    EXPECT_EQ(bare.facility, "");
    EXPECT_EQ(bare.identifier, "allow-close");
}

// Two commands give four permissions, one allow- and one deny- entry each, with underscores in the
// command written as hyphens in the identifier.
TEST(PermissionManifest, FollowsTheIdentifierRule) {
    const std::string_view commands[] = {"set_title", "close"};
    const std::string_view group[] = {"allow-close"};
    const auto manifest = PermissionManifest::for_commands(commands, group);
    ASSERT_EQ(manifest.permissions.size(), 4u);
    const auto* allow = manifest.find_permission("allow-set-title");
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(allow->allowed_commands, std::vector<std::string>{"set_title"});
    EXPECT_TRUE(allow->denied_commands.empty());
    const auto* deny = manifest.find_permission("deny-set-title");
    ASSERT_NE(deny, nullptr);
    EXPECT_TRUE(deny->allowed_commands.empty());
    EXPECT_EQ(deny->denied_commands, std::vector<std::string>{"set_title"});
    // The command spelled with its underscore is not an identifier.
    EXPECT_EQ(manifest.find_permission("allow-set_title"), nullptr);
    // allow-close is also the lexically smallest of the four identifiers.
    EXPECT_EQ(manifest.permissions.begin()->first, "allow-close");
}

} // namespace
} // namespace trellis
