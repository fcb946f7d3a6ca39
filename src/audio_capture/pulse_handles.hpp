#pragma once

#include <memory>

#include <pulse/pulseaudio.h>

namespace varnu::audio_capture {

struct MainloopFree {
    void operator()(pa_mainloop* mainloop) const { pa_mainloop_free(mainloop); }
};

struct ContextRelease {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

struct StreamRelease {
    void operator()(pa_stream* stream) const {
        pa_stream_disconnect(stream); // harmless on a stream that never connected
        pa_stream_unref(stream);
    }
};

// Cancelling first guarantees that the callback, whose data usually lives on the caller's stack, never
// runs after the wait for it was given up.
struct OperationRelease {
    void operator()(pa_operation* operation) const {
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            pa_operation_cancel(operation);
        }
        pa_operation_unref(operation);
    }
};

using MainloopPtr = std::unique_ptr<pa_mainloop, MainloopFree>;
using ContextPtr = std::unique_ptr<pa_context, ContextRelease>;
using StreamPtr = std::unique_ptr<pa_stream, StreamRelease>;
using OperationPtr = std::unique_ptr<pa_operation, OperationRelease>;

} // namespace varnu::audio_capture
