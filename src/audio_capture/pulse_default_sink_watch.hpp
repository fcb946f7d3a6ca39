#pragma once

#include <cstdint>
#include <string>

#include "audio_capture/pulse_handles.hpp"

namespace varnu::audio_capture {

// Notices when the sound server's default sink becomes another than the one a stream records: players
// follow the default, so a stream left on the old sink's monitor would record silence. It subscribes to
// server changes and asks for the default's name after each. Lives on the thread that runs the context's
// main loop; its callbacks run only while that loop is run. Must not outlive the context.
class DefaultSinkWatch {
public:
    DefaultSinkWatch(pa_context* context, std::string recorded_sink);
    ~DefaultSinkWatch();
    DefaultSinkWatch(const DefaultSinkWatch&) = delete;
    DefaultSinkWatch& operator=(const DefaultSinkWatch&) = delete;

    // True when a change was noticed and not yet taken.
    bool change_pending() const { return m_changed; }

    // True once for each change of the default sink.
    bool take_change();

private:
    static void on_server_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                                void* self) noexcept;
    static void on_server_info(pa_context* context, const pa_server_info* info, void* self) noexcept;

    pa_context* m_context;
    std::string m_default_sink;
    bool m_changed = false;
    OperationPtr m_query; // the latest default-sink query; cancelled when replaced or on release
};

} // namespace varnu::audio_capture
