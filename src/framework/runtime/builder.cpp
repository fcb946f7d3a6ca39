/*
 * Each setter stores its argument in the ApplicationParts being assembled and returns the builder
 * for chaining; parts() moves the whole result out.
 */
#include "framework/runtime/builder.hpp"

namespace trellis {

// Extensions accumulate in call order, while every other setter replaces what an earlier call
// stored.
Builder& Builder::extension(std::unique_ptr<Extension> extension) {
    m_parts.extensions.push_back(std::move(extension));
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    m_parts.setup = std::move(hook);
    return *this;
}

Builder& Builder::on_menu_event(MenuEventHandler handler) {
    m_parts.menu_event_handler = std::move(handler);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    m_parts.invoke_handler = std::move(handler);
    return *this;
}

Builder& Builder::on_exit(ExitHook hook) {
    m_parts.exit_hook = std::move(hook);
    return *this;
}

Builder& Builder::page_link_hosts(std::vector<std::string> hosts) {
    m_parts.page_link_hosts = std::move(hosts);
    return *this;
}

// Callable only on an rvalue; afterwards the builder holds moved-from parts.
ApplicationParts Builder::parts() && {
    return std::move(m_parts);
}

} // namespace trellis
