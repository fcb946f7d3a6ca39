#include <gtest/gtest.h>
#include <regex>
#include <string>

#include "config/compiled_context.hpp"
#include "framework/permissions/command_grant_table.hpp"

namespace varnu::config {
namespace {

TEST(PageApiScripts, SevenScriptsWithTheCoreFirst) {
    const auto context = generated_context();
    ASSERT_TRUE(context.page_api_scripts);
    const auto& scripts = *context.page_api_scripts;
    ASSERT_EQ(scripts.size(), 7u);
    // Only the core script creates the API object; the others extend it.
    EXPECT_NE(scripts[0].find("__TRELLIS__"), std::string_view::npos);

    const std::string members[] = {"deepLink", "notification", "process", "shell", "updater", "windowState"};
    for (std::size_t i = 0; i < std::size(members); ++i) {
        const auto script = scripts[i + 1];
        const auto guard = script.find("window.__TRELLIS__");
        const auto member = script.find("api." + members[i] + " =");
        ASSERT_NE(member, std::string_view::npos) << members[i];
        EXPECT_LT(guard, member) << members[i] << " must test for the API object before extending it";
        EXPECT_EQ(script.find("window.__TRELLIS__ ="), std::string_view::npos) << members[i];
        EXPECT_EQ(script.find("defineProperty(window"), std::string_view::npos) << members[i];
    }
}

// A page API function for a command the pages may not call would only ever be refused.
TEST(PageApiScripts, CallOnlyGrantedCommands) {
    const auto context = generated_context();
    const std::regex facility_pattern{R"re("plugin:([a-z-]+)\|")re"};
    const std::regex command_pattern{R"re(invoke\("([a-z_]+)")re"};
    // Every call of the script's own `invoke`, however its command is written.
    const std::regex call_pattern{R"re((^|[^.\w])invoke\()re"};
    const auto& scripts = context.page_api_scripts.value();
    // The facility scripts; the core script belongs to the bridge.
    for (std::size_t i = 1; i < scripts.size(); ++i) {
        const std::string script{scripts[i]};
        const auto calls = std::distance(std::sregex_iterator(script.begin(), script.end(), call_pattern),
                                         std::sregex_iterator());
        std::smatch facility;
        if (!std::regex_search(script, facility, facility_pattern)) {
            EXPECT_EQ(calls, 0) << "script " << i << " calls commands of no facility";
            continue;
        }
        std::ptrdiff_t checked = 0;
        for (auto it = std::sregex_iterator(script.begin(), script.end(), command_pattern);
             it != std::sregex_iterator(); ++it) {
            const auto key = trellis::command_key(facility[1].str(), (*it)[1].str());
            EXPECT_TRUE(context.authority.allows(key, "main", "main", trellis::CallerOrigin::local())) << key;
            ++checked;
        }
        EXPECT_GT(checked, 0) << facility[1];
        EXPECT_EQ(checked, calls) << facility[1]
                                  << ": a call whose command is not a plain name cannot be checked";
    }
}

} // namespace
} // namespace varnu::config
