/*
 * Appends a delivered packet's bytes to the pending queue, writing zeros in place of a packet that
 * has no data.
 */
#include "audio_capture/packet_bytes.hpp"

namespace varnu::audio_capture {

void append_packet_bytes(std::vector<std::uint8_t>& pending_bytes, const void* data, std::size_t size) {
    // A null pointer with size 8 appends 8 zero bytes, one silent frame.
    if (data == nullptr) {
        pending_bytes.insert(pending_bytes.end(), size, std::uint8_t{0});
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    pending_bytes.insert(pending_bytes.end(), bytes, bytes + size);
}

} // namespace varnu::audio_capture
