/*
 * Answers the "app" facility from an AppInfo given at construction and from the framework's
 * version constant. Recognised queries are resolved at once. The listener commands check their
 * arguments and then always reject. Unknown command names return false, which leaves the router to
 * report them.
 */
#include "framework/facilities/app_extension.hpp"

#include <cstdint>
#include <limits>

#include "framework/runtime/command_args.hpp"
#include "framework/runtime/trellis_version.hpp"

namespace trellis {
namespace {

class AppExtension final : public Extension {
public:
    explicit AppExtension(AppInfo info) : m_info{std::move(info)} {}

    std::string_view name() const override { return "app"; }

    // Each branch answers the call at once, and returning true tells the router it was handled.
    bool handle_command(std::string_view command, InvokeCall& call) override {
        if (command == "version") {
            std::move(call).resolve(m_info.version);
        } else if (command == "name") {
            std::move(call).resolve(m_info.name);
        } else if (command == "identifier") {
            std::move(call).resolve(m_info.identifier);
        } else if (command == "trellis_version") {
            std::move(call).resolve(std::string{trellis_version});
        } else if (command == "bundle_type") {
            // Only an installer could say what it packaged; this build runs unpackaged.
            std::move(call).resolve(nullptr);
        } else if (command == "register_listener" || command == "remove_listener") {
            refuse_listener(call);
        } else {
            return false;
        }
        return true;
    }

private:
    // The event must be a string and the handler an integer from 0 to UINT32_MAX, checked in that
    // order, so a malformed call gets the argument error. A well-formed call is still rejected,
    // with the event named in the text.
    static void refuse_listener(InvokeCall& call) {
        const CommandArgs args{call};
        const auto event = args.string("event");
        if (!event) {
            std::move(call).reject(event.error());
            return;
        }
        const auto handler = args.integer("handler", 0, std::numeric_limits<std::uint32_t>::max());
        if (!handler) {
            std::move(call).reject(handler.error());
            return;
        }
        std::move(call).reject("app event \"" + *event +
                               "\" does not exist on this platform: the desktop sends the application no app "
                               "events");
    }

    AppInfo m_info;
};

} // namespace

std::unique_ptr<Extension> make_app_extension(AppInfo info) {
    return std::make_unique<AppExtension>(std::move(info));
}

} // namespace trellis
