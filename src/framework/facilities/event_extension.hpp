#pragma once

#include <functional>

#include "framework/facilities/event_listeners.hpp"
#include "framework/runtime/extension.hpp"

namespace trellis {

// The built-in "event" facility: pages listen, unlisten and emit through it.
//   listen   {event, handler}          -> the handler id; the page receives the event from then on
//   unlisten {event, eventId}          -> null
//   emit     {event, payload?}         -> null; every listening page receives it
//   emit_to  {target, event, payload?} -> null; only the pages of the window `target` (a label, or {label})
class EventExtension final : public Extension {
public:
    using EmitTo =
        std::function<void(std::string_view label, std::string_view event, const nlohmann::json& payload)>;

    EventExtension(EventListeners& listeners, EmitTo emit_to);

    std::string_view name() const override { return "event"; }
    bool handle_command(std::string_view command, InvokeCall& call) override;

private:
    EventListeners& m_listeners;
    EmitTo m_emit_to;
};

} // namespace trellis
