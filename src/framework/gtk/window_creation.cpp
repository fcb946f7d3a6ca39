/*
 * Opens a window a page asks for, after checking the request against the configured windows and
 * against the windows already open.
 */
#include "framework/gtk/window_creation.hpp"

#include <vector>

#include "framework/facilities/window_arguments.hpp"
#include "framework/gtk/facility_host.hpp"

namespace trellis::gtk {

std::expected<void, std::string> open_requested_window(FacilityHost& host, const InvokeCall& call) {
    std::vector<std::string> configured;
    // The configured labels go to read_new_window so it can judge the requested label against
    // them.
    for (const auto& definition : host.context().window_definitions()) {
        configured.push_back(definition.label);
    }
    const CommandArgs args{call};
    auto definition = read_new_window(args, configured);
    if (!definition) {
        return std::unexpected{definition.error()};
    }
    // A label that any open window already holds is refused, whether or not that label was
    // configured.
    if (host.app_window(definition->label)) {
        return std::unexpected{
            args.error("label", "a window labelled \"" + definition->label + "\" already exists")};
    }
    return host.open_window(*definition);
}

} // namespace trellis::gtk
