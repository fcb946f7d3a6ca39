#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "support/fake_app_runtime.hpp"

namespace trellis::testing {

// The facility tests' application: spawned tasks run at once, so that the tests need no waiting.
class FakeRuntime final : public FakeAppRuntime {
public:
    FakeRuntime() : FakeAppRuntime{SpawnedTasks::run_at_once} {}
};

// Passes a facility command to `extension` as the router does; answers what the page would receive.
template <class ExtensionType>
Answer call_command(ExtensionType& extension, const AppHandle& app, std::string_view command,
                    InvokeArgs args = nlohmann::json::object()) {
    auto recorded = make_call(app, "plugin:" + std::string{extension.name()} + "|" + std::string{command},
                              std::move(args));
    if (!extension.handle_command(command, recorded.call)) {
        recorded.answer->error = "not handled";
    }
    return *recorded.answer;
}

} // namespace trellis::testing
