#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace varnu::window_capture {

// Bytes kept from one capture to the next while the size stays the same: a buffer the process has already
// touched costs no page faults. Another size frees it and takes a new one. The contents are undefined.
class ScratchBuffer {
public:
    std::span<std::uint8_t> take(std::size_t size) {
        if (size != m_size) {
            m_bytes.reset();
            m_bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
            m_size = size;
        }
        return bytes();
    }

    // What the last take gave.
    std::span<std::uint8_t> bytes() const { return {m_bytes.get(), m_size}; }

private:
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::size_t m_size = 0;
};

} // namespace varnu::window_capture
