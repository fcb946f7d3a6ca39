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
        if (size != size_) {
            bytes_.reset();
            bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
            size_ = size;
        }
        return {bytes_.get(), size_};
    }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

} // namespace varnu::window_capture
