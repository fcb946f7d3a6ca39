/*
 * Handles the pages' exit and restart commands by answering the call and then asking the
 * application to exit or restart.
 */
#include "framework/facilities/process_extension.hpp"

#include <cstdint>
#include <limits>

#include "framework/runtime/command_args.hpp"

namespace trellis {
namespace {

class ProcessExtension final : public Extension {
public:
    std::string_view name() const override { return "process"; }

    bool handle_command(std::string_view command, InvokeCall& call) override {
        if (command == "exit") {
            // Codes outside the 32-bit signed range are rejected, and an absent code exits with 0.
            const auto code = CommandArgs{call}.optional_integer(
                "code", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
            if (!code) {
                std::move(call).reject(code.error());
                return true;
            }
            // The application handle is taken before the call is moved into its answer, and the
            // page gets its answer before the exit is requested.
            auto app = call.app();
            std::move(call).resolve(nullptr);
            app.request_exit(static_cast<int>(code->value_or(0)));
            return true;
        }
        if (command == "restart") {
            auto app = call.app();
            std::move(call).resolve(nullptr);
            app.request_restart();
            return true;
        }
        return false;
    }
};

} // namespace

std::unique_ptr<Extension> make_process_extension() {
    return std::make_unique<ProcessExtension>();
}

} // namespace trellis
