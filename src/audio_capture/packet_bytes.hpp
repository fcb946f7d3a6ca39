#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnu::audio_capture {

// Appends one packet as delivered. A packet without data (the sound server's silent gap) counts as
// `size` bytes of silence, so the blocks keep their timing.
void append_packet_bytes(std::vector<std::uint8_t>& pending_bytes, const void* data, std::size_t size);

} // namespace varnu::audio_capture
