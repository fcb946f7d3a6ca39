#include "framework/gtk/bridge_body.hpp"

#include <algorithm>

#include "framework/bridge_protocol.hpp"
#include "framework/gtk/main_thread.hpp"
#include "framework/json_fast_reader.hpp"

namespace trellis::gtk {
namespace {

// Read on the UI thread before a body is handed to a worker: small calls keep their latency, and this much
// is read in far less than a frame.
constexpr std::size_t first_read_bytes = 64 * 1024;

enum class BodyEnd { reached, not_yet };

// Reads into `body` until the stream ends or `body` holds `stop_at` bytes. Each read asks for at least as
// much again as is there, so a large body takes few reads; the room it leaves past the end lets the JSON
// reader parse in place.
std::expected<BodyEnd, std::string> read_until(GInputStream* stream, Bytes& body, std::size_t stop_at) {
    while (body.size() < stop_at) {
        const auto size = body.size();
        const auto want = std::min(std::max(size, first_read_bytes), stop_at - size);
        body.resize(size + want + json_read_ahead_bytes);
        GError* raw_error = nullptr;
        const auto read = g_input_stream_read(stream, body.data() + size, want, nullptr, &raw_error);
        GErrorPtr error{raw_error};
        body.resize(size + static_cast<std::size_t>(std::max<gssize>(read, 0)));
        if (read < 0) {
            return std::unexpected{std::string{"malformed bridge message: "} +
                                   (error ? error->message : "unreadable body")};
        }
        if (read == 0) {
            return BodyEnd::reached;
        }
    }
    return BodyEnd::not_yet;
}

std::expected<InvokeArgs, std::string> decode(std::string_view content_type, Bytes body,
                                              std::expected<BodyEnd, std::string> end) {
    if (!end) {
        return std::unexpected{std::move(end.error())};
    }
    if (*end == BodyEnd::not_yet) {
        return std::unexpected{"payload too large: the limit is 64 MiB"};
    }
    return bridge::decode_arguments(content_type, std::move(body));
}

// A body on its way through a worker; whatever holds it last releases it on the main thread.
struct PendingBody {
    GObjectPtr<GInputStream> stream;
    Bytes body;
    std::string content_type;
    ArgumentsReady ready;
};

} // namespace

void read_arguments(GObjectPtr<GInputStream> body, std::string content_type, const AppHandle& app,
                    ArgumentsReady ready) {
    if (!body) {
        ready(bridge::decode_arguments(content_type, {}));
        return;
    }
    Bytes bytes;
    auto end = read_until(body.get(), bytes, first_read_bytes);
    if (!end || *end == BodyEnd::reached) {
        ready(decode(content_type, std::move(bytes), std::move(end)));
        return;
    }
    // GLib's own asynchronous reads of such streams read them on a worker thread the same way; the stream
    // is only ever touched by one thread at a time, and it is released on the main thread.
    app.spawn([pending = PendingBody{std::move(body), std::move(bytes), std::move(content_type),
                                     std::move(ready)}]() mutable {
        auto end = read_until(pending.stream.get(), pending.body, bridge::max_body_bytes);
        auto args = decode(pending.content_type, std::move(pending.body), std::move(end));
        post_to_main_thread([pending = std::move(pending), args = std::move(args)]() mutable {
            pending.stream.reset();
            pending.ready(std::move(args));
        });
    });
}

} // namespace trellis::gtk
