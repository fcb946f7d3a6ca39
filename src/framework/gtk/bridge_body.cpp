#include "framework/gtk/bridge_body.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/bridge_protocol.hpp"
#include "framework/gtk/main_thread.hpp"
#include "framework/json_fast_reader.hpp"

namespace trellis::gtk {
namespace {

// Read on the UI thread before a body is handed to a worker: small calls keep their latency, and this much
// is read in far less than a frame.
constexpr std::size_t first_read_bytes = 64 * 1024;

enum class BodyEnd { reached, not_yet };

// A body read in blocks that are never moved or zero-filled, then joined once, into a buffer with room past
// its end for the JSON reader to parse in place.
class BodyBlocks {
public:
    // Reads until the stream ends or `stop_at` bytes are held. Each block is at least as large as what is
    // already held, so a large body takes few reads.
    std::expected<BodyEnd, std::string> read_until(GInputStream* stream, std::size_t stop_at) {
        while (m_size < stop_at) {
            const auto capacity = std::min(std::max(m_size, first_read_bytes), stop_at - m_size);
            Block block{std::make_unique_for_overwrite<std::uint8_t[]>(capacity), 0};
            while (block.used < capacity) {
                GError* raw_error = nullptr;
                const auto read = g_input_stream_read(stream, block.bytes.get() + block.used,
                                                      capacity - block.used, nullptr, &raw_error);
                GErrorPtr error{raw_error};
                if (read < 0) {
                    return std::unexpected{std::string{"malformed bridge message: "} +
                                           (error ? error->message : "unreadable body")};
                }
                if (read == 0) {
                    add(std::move(block));
                    return BodyEnd::reached;
                }
                block.used += static_cast<std::size_t>(read);
            }
            add(std::move(block));
        }
        return BodyEnd::not_yet;
    }

    Bytes joined() && {
        Bytes body;
        body.reserve(m_size + json_read_ahead_bytes);
        for (const auto& block : m_blocks) {
            body.insert(body.end(), block.bytes.get(), block.bytes.get() + block.used);
        }
        return body;
    }

private:
    struct Block {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t used = 0;
    };

    void add(Block block) {
        m_size += block.used;
        if (block.used > 0) {
            m_blocks.push_back(std::move(block));
        }
    }

    std::vector<Block> m_blocks;
    std::size_t m_size = 0;
};

std::expected<InvokeArgs, std::string> decode(std::string_view content_type, BodyBlocks body,
                                              std::expected<BodyEnd, std::string> end) {
    if (!end) {
        return std::unexpected{std::move(end.error())};
    }
    if (*end == BodyEnd::not_yet) {
        return std::unexpected{"payload too large: the limit is 64 MiB"};
    }
    return bridge::decode_arguments(content_type, std::move(body).joined());
}

// A body on its way through a worker; whatever holds it last releases it on the main thread.
struct PendingBody {
    GObjectPtr<GInputStream> stream;
    BodyBlocks body;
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
    BodyBlocks bytes;
    auto end = bytes.read_until(body.get(), first_read_bytes);
    if (!end || *end == BodyEnd::reached) {
        ready(decode(content_type, std::move(bytes), std::move(end)));
        return;
    }
    // GLib's own asynchronous reads of such streams read them on a worker thread the same way; the stream
    // is only ever touched by one thread at a time, and it is released on the main thread.
    app.spawn([pending = PendingBody{std::move(body), std::move(bytes), std::move(content_type),
                                     std::move(ready)}]() mutable {
        auto end = pending.body.read_until(pending.stream.get(), bridge::max_body_bytes);
        auto args = decode(pending.content_type, std::move(pending.body), std::move(end));
        post_to_main_thread([pending = std::move(pending), args = std::move(args)]() mutable {
            pending.stream.reset();
            pending.ready(std::move(args));
        });
    });
}

} // namespace trellis::gtk
