#include "framework/gtk/window_creation.hpp"

#include <vector>

#include "framework/facilities/window_arguments.hpp"
#include "framework/gtk/application.hpp"

namespace trellis::gtk {

std::expected<void, std::string> open_requested_window(Application& application, const InvokeCall& call) {
    std::vector<std::string> configured;
    for (const auto& definition : application.context().window_definitions()) {
        configured.push_back(definition.label);
    }
    const CommandArgs args{call};
    auto definition = read_new_window(args, configured);
    if (!definition) {
        return std::unexpected{definition.error()};
    }
    if (application.app_window(definition->label)) {
        return std::unexpected{
            args.error("label", "a window labelled \"" + definition->label + "\" already exists")};
    }
    return application.open_window(*definition);
}

} // namespace trellis::gtk
