/*
 * Checks the permission data of the generated application context against fixed figures: the
 * sixteen manifests with their definition counts, default groups and key order, the 128 resolved
 * command grants and which of them come from default groups, and the authority's admit-or-refuse
 * answers for granted, ungranted and malformed keys. Every test reads one context, built on first
 * use by context() and reached through manifests() and grants(), so the figures here must change
 * together with the generated configuration. Several tests lean on rules that another test checks,
 * such as each definition naming exactly one command, which command_of assumes.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "config/compiled_context.hpp"
#include "support/admission_cases.hpp"

namespace varnu::config {
namespace {

using trellis::CallerOrigin;
using trellis::ManifestMap;

// Built once, on the first call, by the function-local static; every later call and every test
// gets the same object.
const trellis::ApplicationContext& context() {
    static const auto built = generated_context();
    return built;
}
// Manifests keyed by facility; the tests below rely on iterating them in key order.
const ManifestMap& manifests() {
    return context().authority.manifests();
}
// The resolved grant table, mapping each command key such as plugin:window|close to its list of
// grants.
const trellis::CommandGrantTable& grants() {
    return context().authority.resolved().grants;
}

// The manifest that holds the commands of a command key's facility part.
std::string manifest_of(std::string_view facility_part) {
    // A key's facility part names either a core manifest or an added one: "window" gives
    // "core:window" because that manifest exists, while "deep-link" has no "core:deep-link" and
    // stays "deep-link".
    const auto core = "core:" + std::string{facility_part};
    return manifests().contains(core) ? core : std::string{facility_part};
}

// Returns the one command a definition names, allowed or denied; at(0) throws std::out_of_range if
// both lists are empty, which EveryDefinitionAllowsOrDeniesExactlyOneCommand rules out for the
// generated data.
std::string command_of(const trellis::PermissionDefinition& definition) {
    return definition.allowed_commands.empty() ? definition.denied_commands.at(0)
                                               : definition.allowed_commands.at(0);
}

// Walks the manifests in map order beside the expected table, so key order and each manifest's
// definition and default-group counts are checked in one pass.
TEST(Manifests, SixteenInKeyOrderWithTheirSizes) {
    struct Figures {
        std::string facility;
        std::size_t definitions;
        std::size_t default_members;
    };
    // Listed in byte order of the keys: "core" precedes "core:app" because a prefix sorts first.
    // The definition counts add up to 386, the total checked at the end.
    const Figures expected[] = {
        {"core", 0, 9},          {"core:app", 28, 7},      {"core:event", 8, 4},     {"core:image", 10, 5},
        {"core:menu", 44, 22},   {"core:path", 16, 8},     {"core:resources", 2, 1}, {"core:tray", 22, 11},
        {"core:webview", 36, 4}, {"core:window", 152, 26}, {"deep-link", 8, 1},      {"notification", 32, 16},
        {"process", 4, 2},       {"shell", 10, 1},         {"updater", 8, 4},        {"window-state", 6, 3},
    };
    // Fatal on a count mismatch, since the loop advances the iterator once per expected row and
    // would otherwise run past end().
    ASSERT_EQ(manifests().size(), std::size(expected));
    auto manifest = manifests().begin();
    std::size_t definitions = 0;
    for (const auto& figures : expected) {
        EXPECT_EQ(manifest->first, figures.facility);
        EXPECT_EQ(manifest->second.permissions.size(), figures.definitions) << figures.facility;
        // Fatal, because the next line dereferences the optional group.
        ASSERT_TRUE(manifest->second.default_group) << figures.facility;
        EXPECT_EQ(manifest->second.default_group->members.size(), figures.default_members)
            << figures.facility;
        definitions += manifest->second.permissions.size();
        ++manifest;
    }
    EXPECT_EQ(definitions, 386u);
    // No manifest is keyed by the application's own name.
    EXPECT_EQ(manifests().find("varnu"), manifests().end());
}

// Besides the one-command rule, every manifest here must have no named groups and no scope schema,
// and its definitions no description, scopes, platforms or version.
TEST(Manifests, EveryDefinitionAllowsOrDeniesExactlyOneCommand) {
    for (const auto& [facility, manifest] : manifests()) {
        EXPECT_TRUE(manifest.named_groups.empty()) << facility;
        EXPECT_EQ(manifest.scope_schema, std::nullopt) << facility;
        std::set<std::string> allowed;
        std::set<std::string> denied;
        for (const auto& [key, definition] : manifest.permissions) {
            SCOPED_TRACE(facility + " " + key);
            EXPECT_EQ(definition.identifier, key);
            EXPECT_EQ(definition.allowed_commands.size() + definition.denied_commands.size(), 1u);
            const auto command = command_of(definition);
            // Command names hold no hyphen and definition keys no underscore; equality with
            // allow_identifier or deny_identifier then ties each key to its command.
            EXPECT_EQ(command.find('-'), std::string::npos);
            EXPECT_EQ(key.find('_'), std::string::npos);
            if (definition.allowed_commands.empty()) {
                EXPECT_EQ(key, trellis::deny_identifier(command));
                denied.insert(command);
            } else {
                EXPECT_EQ(key, trellis::allow_identifier(command));
                allowed.insert(command);
            }
            EXPECT_EQ(definition.description, std::nullopt);
            EXPECT_EQ(definition.allowed_scope, std::nullopt);
            EXPECT_EQ(definition.denied_scope, std::nullopt);
            EXPECT_EQ(definition.platforms, std::nullopt);
            EXPECT_EQ(definition.version, std::nullopt);
        }
        // Every command must have both an allow and a deny definition, so the two sets are equal.
        EXPECT_EQ(allowed, denied) << facility << ": every command needs both its definitions";
        // Hence twice as many definitions as commands: core:event's 8 definitions cover 4
        // commands.
        EXPECT_EQ(allowed.size() * 2, manifest.permissions.size()) << facility;
    }
}

// A default-group member is either a bare allow- key of the same manifest or, only in "core", a
// reference to another core manifest's default group.
TEST(Manifests, DefaultGroupsReferToDefinitionsThatExist) {
    for (const auto& [facility, manifest] : manifests()) {
        const auto& group = manifest.default_group.value();
        EXPECT_EQ(group.identifier, "default") << facility;
        EXPECT_EQ(group.description, "") << facility;
        std::set<std::string> seen;
        for (const auto& member : group.members) {
            SCOPED_TRACE(facility + " " + member);
            // set::insert returns false as its second member when the member was already seen.
            EXPECT_TRUE(seen.insert(member).second) << "listed twice";
            // An empty facility part means the member refers into this same manifest.
            const auto reference = trellis::split_permission_reference(member);
            if (reference.facility.empty()) {
                EXPECT_TRUE(member.starts_with("allow-"));
                EXPECT_NE(manifest.find_permission(member), nullptr);
            } else {
                // Only the umbrella bundles other manifests, and only their default groups.
                EXPECT_EQ(facility, "core");
                EXPECT_TRUE(reference.facility.starts_with("core:"));
                EXPECT_TRUE(manifests().contains(reference.facility));
                EXPECT_EQ(reference.identifier, "default");
            }
        }
    }
}

// Spot-checks positions in two orders: default-group members keep the order the data gives them,
// while permission keys follow the map's byte order.
TEST(Manifests, KeepTheirOwnOrders) {
    struct Member {
        std::string facility;
        std::size_t position;
        std::string identifier;
    };
    // Group orders are data, not key order.
    const Member group_members[] = {
        {"core", 0, "core:path:default"},
        {"core", 8, "core:tray:default"},
        {"core:app", 2, "allow-trellis-version"},
        {"core:image", 0, "allow-new"},
        {"core:path", 0, "allow-resolve-directory"},
        {"core:path", 7, "allow-is-absolute"},
        {"core:menu", 0, "allow-new"},
        {"core:tray", 0, "allow-new"},
        {"core:webview", 3, "allow-internal-toggle-devtools"},
        {"core:window", 0, "allow-get-all-windows"},
        {"core:window", 25, "allow-internal-toggle-maximize"},
        {"notification", 0, "allow-is-permission-granted"},
        {"notification", 15, "allow-permission-state"},
        {"updater", 2, "allow-install"},
        {"updater", 3, "allow-download-and-install"},
    };
    // at() throws out_of_range on an unknown facility or position rather than reading past the
    // end.
    for (const auto& [facility, position, identifier] : group_members) {
        EXPECT_EQ(manifests().at(facility).default_group->members.at(position), identifier) << facility;
    }

    // Keys in byte order: a key that is a prefix of another comes first.
    const Member keys[] = {
        {"core:app", 0, "allow-app-hide"},
        {"core:event", 0, "allow-emit"},
        {"core:event", 1, "allow-emit-to"},
        {"core:event", 3, "allow-unlisten"},
        {"core:event", 4, "deny-emit"},
        {"core:webview", 1, "allow-create-webview"},
        {"core:webview", 2, "allow-create-webview-window"},
        {"core:menu", 0, "allow-append"},
        {"core:menu", 43, "deny-text"},
        {"core:window", 0, "allow-available-monitors"},
        {"core:window", 151, "deny-unminimize"},
        {"deep-link", 0, "allow-get-current"},
        {"deep-link", 7, "deny-unregister"},
    };
    // Example: "allow-emit" sits at 0 and "allow-emit-to" at 1 in core:event, since a key that is
    // a prefix of another sorts first; core:window's last key, at 151, matches its 152
    // definitions.
    for (const auto& [facility, position, identifier] : keys) {
        const auto& permissions = manifests().at(facility).permissions;
        // Fatal when the position is out of range, since std::next would otherwise step past
        // end().
        ASSERT_LT(position, permissions.size()) << facility;
        EXPECT_EQ(std::next(permissions.begin(), static_cast<std::ptrdiff_t>(position))->first, identifier)
            << facility;
    }
}

// Every grant key has the form plugin:<facility>|<command> in lower case, 15 to 41 characters
// long; each grant is local, names the four window labels in that order, and has no webviews and
// no scope.
TEST(CommandGrants, HoldOneLocalGrantPerKeyForTheFourWindows) {
    ASSERT_EQ(grants().size(), 128u);
    const std::vector<std::string> windows{"live-alert", "live-call", "main", "pill"};
    for (const auto& [key, list] : grants()) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(key.starts_with("plugin:"));
        EXPECT_EQ(key.find("core:"), std::string::npos);
        EXPECT_TRUE(std::ranges::none_of(key, [](char c) { return c >= 'A' && c <= 'Z'; }));
        EXPECT_GE(key.size(), 15u);
        EXPECT_LE(key.size(), 41u);
        // plugin:app|version alone carries two grants, which the all_of check below requires to be
        // equal.
        EXPECT_EQ(list.size(), key == "plugin:app|version" ? 2u : 1u);
        for (const auto& grant : list) {
            EXPECT_TRUE(std::holds_alternative<trellis::LocalExecution>(grant.context));
            std::vector<std::string> labels;
            // Projects each window pattern to its text so the list compares with the four labels
            // in order.
            std::ranges::transform(grant.windows, std::back_inserter(labels), &trellis::GlobPattern::text);
            EXPECT_EQ(labels, windows);
            EXPECT_TRUE(grant.webviews.empty());
            EXPECT_EQ(grant.scope_id, std::nullopt);
        }
        EXPECT_TRUE(std::ranges::all_of(list, [&](const auto& grant) { return grant == list.front(); }));
    }
    // Checked by byte comparison, so the table's iteration order is that of std::string::compare.
    const auto keys_in_order = std::ranges::is_sorted(
        grants(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    EXPECT_TRUE(keys_in_order);

    // No denials or scopes are resolved, and the authority reports that it does not gate
    // application commands.
    const auto& resolved = context().authority.resolved();
    EXPECT_TRUE(resolved.denials.empty());
    EXPECT_TRUE(resolved.command_scopes.empty());
    EXPECT_TRUE(resolved.global_scopes.empty());
    EXPECT_FALSE(context().authority.gates_application_commands());
}

// Rebuilds the set of keys that whole default groups would grant and checks that the grant table
// is exactly that set plus sixteen listed keys.
TEST(CommandGrants, AreTheDefaultGroupsPlusSixteenCommands) {
    // The facilities whose default groups the capability takes in whole: those bundled by "core", and five
    // of the added ones ("window-state" is left out).
    std::set<std::string> from_groups;
    std::vector<std::string> facilities;
    for (const auto& member : manifests().at("core").default_group->members) {
        // Each member of "core"'s default group is a reference such as "core:path:default", whose
        // facility part is the manifest to take in: nine facilities, to which five added ones are
        // appended.
        facilities.emplace_back(trellis::split_permission_reference(member).facility);
    }
    facilities.insert(facilities.end(), {"deep-link", "notification", "process", "shell", "updater"});
    for (const auto& facility : facilities) {
        const auto& manifest = manifests().at(facility);
        for (const auto& member : manifest.default_group->members) {
            // find_permission is dereferenced unchecked; DefaultGroupsReferToDefinitionsThatExist
            // checks that each such member exists.
            from_groups.insert(trellis::command_key(facility, command_of(*manifest.find_permission(member))));
        }
    }
    // 112 distinct keys; with the 16 extra keys this gives the 128 grants.
    EXPECT_EQ(from_groups.size(), 112u);

    std::set<std::string> beyond_groups;
    for (const auto& [key, list] : grants()) {
        // For "plugin:window|close", bar is 13, so substr(7, 6) takes "window" after the seven
        // characters of "plugin:", which manifest_of turns into "core:window"; the command is
        // "close".
        const auto bar = key.find('|');
        const auto facility = manifest_of(std::string_view{key}.substr(7, bar - 7));
        const auto command = key.substr(bar + 1);
        ASSERT_TRUE(manifests().contains(facility)) << key;
        // Each granted command must be one for which its manifest defines an allow key.
        EXPECT_NE(manifests().at(facility).find_permission(trellis::allow_identifier(command)), nullptr)
            << key << " is no command of " << facility;
        EXPECT_NE(facility, "window-state") << key;
        if (!from_groups.contains(key)) {
            beyond_groups.insert(key);
        }
    }
    // Since every key beyond the groups was counted out, equality here means each group key is
    // also granted: 128 - 16 = 112.
    EXPECT_EQ(grants().size() - beyond_groups.size(), from_groups.size())
        << "a default-group command is missing";
    const std::set<std::string> expected_beyond{
        "plugin:webview|create_webview_window",
        "plugin:webview|print",
        "plugin:window|center",
        "plugin:window|close",
        "plugin:window|create",
        "plugin:window|hide",
        "plugin:window|request_user_attention",
        "plugin:window|set_always_on_top",
        "plugin:window|set_badge_count",
        "plugin:window|set_focus",
        "plugin:window|set_overlay_icon",
        "plugin:window|set_position",
        "plugin:window|set_size",
        "plugin:window|show",
        "plugin:window|start_dragging",
        "plugin:window|unminimize",
    };
    EXPECT_EQ(beyond_groups, expected_beyond);
}

// Each case gives the command key, the window label, the webview label, the caller's origin and an
// expected figure: 0 where refused, and the key's grant count where admitted, as the 2 for
// plugin:app|version shows.
TEST(PermissionAuthority, AdmitsGrantedCommandsFromLocalPagesOfTheFourWindowsOnly) {
    const auto remote = CallerOrigin::remote("https://elsewhere.example/");
    const trellis::testing::AdmissionCase cases[] = {
        {"plugin:window|close", "pill", "pill", CallerOrigin::local(), 1},
        {"plugin:window|close", "main", "main", CallerOrigin::local(), 1},
        {"plugin:window|close", "live-alert", "live-alert", CallerOrigin::local(), 1},
        {"plugin:window|close", "live-call", "live-call", CallerOrigin::local(), 1},
        // A window opened at run time under another label.
        {"plugin:window|close", "settings", "settings", CallerOrigin::local(), 0},
        {"plugin:window|close", "main-2", "main-2", CallerOrigin::local(), 0},
        {"plugin:window|close", "Main", "Main", CallerOrigin::local(), 0},
        {"plugin:window|close", "", "", CallerOrigin::local(), 0},
        // The webview label never admits; the hosting window decides.
        {"plugin:window|close", "settings", "main", CallerOrigin::local(), 0},
        {"plugin:window|close", "main", "settings", CallerOrigin::local(), 1},
        // Pages that are not local get no facility command, granted or not.
        {"plugin:window|close", "main", "main", remote, 0},
        {"plugin:app|version", "main", "main", remote, 0},
        {"plugin:shell|open", "main", "main", remote, 0},
        // Defined by a manifest but not granted.
        {"plugin:window|set_title", "main", "main", CallerOrigin::local(), 0},
        {"plugin:window|maximize", "main", "main", CallerOrigin::local(), 0},
        {"plugin:window|toggle_maximize", "main", "main", CallerOrigin::local(), 0},
        {"plugin:window-state|save_window_state", "main", "main", CallerOrigin::local(), 0},
        {"plugin:window-state|restore_state", "main", "main", CallerOrigin::local(), 0},
        {"plugin:window-state|filename", "main", "main", CallerOrigin::local(), 0},
        {"plugin:shell|execute", "main", "main", CallerOrigin::local(), 0},
        {"plugin:shell|spawn", "main", "main", CallerOrigin::local(), 0},
        {"plugin:deep-link|register", "main", "main", CallerOrigin::local(), 0},
        {"plugin:app|set_app_theme", "main", "main", CallerOrigin::local(), 0},
        // Granted.
        {"plugin:window|internal_toggle_maximize", "main", "main", CallerOrigin::local(), 1},
        {"plugin:window|unminimize", "main", "main", CallerOrigin::local(), 1},
        {"plugin:shell|open", "main", "main", CallerOrigin::local(), 1},
        {"plugin:deep-link|get_current", "pill", "pill", CallerOrigin::local(), 1},
        {"plugin:app|trellis_version", "main", "main", CallerOrigin::local(), 1},
        {"plugin:app|version", "live-call", "live-call", CallerOrigin::local(), 2},
        {"plugin:tray|set_tooltip", "main", "main", CallerOrigin::local(), 1},
        // Keys that do not exist: the manifest's prefix, capitals, underscores where hyphens belong, no
        // prefix.
        {"plugin:core:window|close", "main", "main", CallerOrigin::local(), 0},
        {"plugin:Window|close", "main", "main", CallerOrigin::local(), 0},
        {"plugin:window|Close", "main", "main", CallerOrigin::local(), 0},
        {"Plugin:window|close", "main", "main", CallerOrigin::local(), 0},
        {"plugin:deep_link|get_current", "main", "main", CallerOrigin::local(), 0},
        {"plugin:window|allow-close", "main", "main", CallerOrigin::local(), 0},
        {"window|close", "main", "main", CallerOrigin::local(), 0},
        {"plugin:window|close ", "main", "main", CallerOrigin::local(), 0},
        {"recording_diagnostics_append", "main", "main", CallerOrigin::local(), 0},
    };
    trellis::testing::expect_admissions(context().authority, cases);
}

// Passes each window's label as both window and webview label, from a local page.
TEST(PermissionAuthority, EveryGrantedKeyIsAdmittedInEveryWindow) {
    for (const auto& [key, list] : grants()) {
        for (const auto* window : {"main", "pill", "live-alert", "live-call"}) {
            EXPECT_TRUE(context().authority.allows(key, window, window, CallerOrigin::local()))
                << key << " " << window;
        }
    }
}

} // namespace
} // namespace varnu::config
