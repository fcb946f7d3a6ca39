/*
 * Tracks changes of the server's default sink. The constructor installs a server-event callback
 * with `this` as its data and subscribes. Each server event starts a server-info query. A
 * non-empty default sink name that differs from the one last stored replaces it and sets a flag
 * that `take_change` clears. The destructor removes the callback, so no event reaches a released
 * watch.
 */
#include "audio_capture/pulse_default_sink_watch.hpp"

#include <utility>

namespace varnu::audio_capture {

DefaultSinkWatch::DefaultSinkWatch(pa_context* context, std::string recorded_sink)
    : m_context{context}, m_default_sink{std::move(recorded_sink)} {
    pa_context_set_subscribe_callback(m_context, on_server_event, this);
    // Left to run with the main loop: a subscription that fails only means no change is ever reported.
    if (pa_operation* subscribing =
            pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) {
        pa_operation_unref(subscribing);
    }
}

DefaultSinkWatch::~DefaultSinkWatch() {
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
}

bool DefaultSinkWatch::take_change() {
    return std::exchange(m_changed, false);
}

void DefaultSinkWatch::on_server_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t,
                                       void* self) noexcept {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) {
        return;
    }
    auto& watch = *static_cast<DefaultSinkWatch*>(self);
    // Replacing `m_query` cancels a still-running earlier query, so only the latest answer can
    // land.
    watch.m_query.reset(pa_context_get_server_info(context, on_server_info, self));
}

void DefaultSinkWatch::on_server_info(pa_context*, const pa_server_info* info, void* self) noexcept {
    auto& watch = *static_cast<DefaultSinkWatch*>(self);
    // Missing or empty names are skipped, as is the name already stored, so server events without
    // a switch of sink set no flag.
    if (info == nullptr || info->default_sink_name == nullptr || *info->default_sink_name == '\0' ||
        watch.m_default_sink == info->default_sink_name) {
        return;
    }
    watch.m_default_sink = info->default_sink_name;
    watch.m_changed = true;
}

} // namespace varnu::audio_capture
