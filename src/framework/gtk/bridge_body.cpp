#include "framework/gtk/bridge_body.hpp"

#include <utility>

#include "framework/bridge/bridge_protocol.hpp"
#include "framework/glib/main_thread.hpp"
#include "framework/values/json_fast_reader.hpp"

namespace trellis::gtk {
namespace {

// Read on the UI thread before a body is handed to a worker: small calls keep their latency, and this much
// is read in far less than a frame.
constexpr std::size_t first_read_bytes = 64 * 1024;

enum class BodyEnd { reached, not_yet };

// A body read into one buffer that is never zero-filled, with room past its end for the JSON reader to
// parse in place; the decoded arguments may keep the buffer. A buffer as large as the limit costs address
// space only: the pages a body never reaches are never touched.
class BodyBuffer {
public:
    explicit BodyBuffer(std::size_t capacity) : m_capacity{capacity} {
        m_bytes.reserve(capacity + json_read_ahead_bytes);
    }

    // The same bytes in a buffer of `capacity`.
    BodyBuffer grown(std::size_t capacity) && {
        BodyBuffer larger{capacity};
        larger.m_bytes.append(m_bytes);
        return larger;
    }

    // Reads until the stream ends or the buffer is full.
    std::expected<BodyEnd, std::string> read_to_end(GInputStream* stream) {
        std::expected<BodyEnd, std::string> end = BodyEnd::not_yet;
        m_bytes.resize_and_overwrite(
            m_capacity, [&, size = m_bytes.size()](char* bytes, std::size_t capacity) mutable {
                while (size < capacity) {
                    GError* raw_error = nullptr;
                    const auto read =
                        g_input_stream_read(stream, bytes + size, capacity - size, nullptr, &raw_error);
                    glib::GErrorPtr error{raw_error};
                    if (read < 0) {
                        end = std::unexpected{std::string{"malformed bridge message: "} +
                                              (error ? error->message : "unreadable body")};
                        break;
                    }
                    if (read == 0) {
                        end = BodyEnd::reached;
                        break;
                    }
                    size += static_cast<std::size_t>(read);
                }
                return size;
            });
        return end;
    }

    std::string take() && { return std::move(m_bytes); }

private:
    std::string m_bytes;
    std::size_t m_capacity;
};

std::expected<InvokeArgs, std::string> decode(std::string_view content_type, BodyBuffer body,
                                              std::expected<BodyEnd, std::string> end) {
    if (!end) {
        return std::unexpected{std::move(end.error())};
    }
    if (*end == BodyEnd::not_yet) {
        return std::unexpected{std::string{bridge::payload_too_large}};
    }
    return bridge::decode_owned_arguments(content_type, std::move(body).take());
}

// A body on its way through a worker.
struct PendingBody {
    glib::GObjectPtr<GInputStream> stream;
    BodyBuffer body;
    std::string content_type;
    ArgumentsReady ready;
};

} // namespace

void read_arguments(glib::GObjectPtr<GInputStream> body, std::string content_type, const AppHandle& app,
                    ArgumentsReady ready) {
    if (!body) {
        ready(bridge::decode_arguments(content_type, {}));
        return;
    }
    BodyBuffer bytes{first_read_bytes};
    auto end = bytes.read_to_end(body.get());
    if (!end || *end == BodyEnd::reached) {
        ready(decode(content_type, std::move(bytes), std::move(end)));
        return;
    }
    // GLib's own asynchronous reads of such streams read them on a worker thread the same way; the stream
    // is only ever touched by one thread at a time, and it is released on the main thread.
    app.spawn([pending = PendingBody{std::move(body), std::move(bytes), std::move(content_type),
                                     std::move(ready)}]() mutable {
        pending.body = std::move(pending.body).grown(bridge::max_body_bytes);
        auto end = pending.body.read_to_end(pending.stream.get());
        auto args = decode(pending.content_type, std::move(pending.body), std::move(end));
        // The stream and the callback go back to the main thread.
        glib::post_to_main_thread([stream = std::move(pending.stream), ready = std::move(pending.ready),
                                   args = std::move(args)]() mutable {
            stream.reset();
            ready(std::move(args));
        });
    });
}

} // namespace trellis::gtk
