#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "window_capture/scratch_buffer.hpp"

struct libdeflate_compressor;

namespace varnu::window_capture {

// zlib level used for captures: the fastest level keeps a full-HD capture well inside its time budget,
// and higher levels shrink screen content only a little.
inline constexpr int capture_png_compression_level = 1;

// Writes 8-bit RGBA PNG files (signature, IHDR, one IDAT, IEND; no interlacing, no ancillary chunks, the
// Sub filter on every row) one row at a time: each row is written straight into the encoder's buffer and
// filtered there. The buffers are kept for the next image of the same size.
class PngEncoder {
public:
    explicit PngEncoder(int compression_level = capture_png_compression_level);
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;
    ~PngEncoder();

    // Begins an image; refuses a side of 0 or beyond what a PNG can hold.
    [[nodiscard]] std::expected<void, std::string> start(std::uint32_t width, std::uint32_t height);

    // Where the next row's width × 4 bytes of RGBA go; each row must be committed before the next is asked.
    std::span<std::uint8_t> next_row();
    void commit_row();

    // The file, once every row is committed; valid until the next start.
    [[nodiscard]] std::expected<std::span<const std::uint8_t>, std::string> finish();

private:
    struct CompressorDeleter {
        void operator()(libdeflate_compressor* compressor) const;
    };

    std::unique_ptr<libdeflate_compressor, CompressorDeleter> m_compressor;
    ScratchBuffer m_scanlines; // every row behind its filter-type byte; sized by start()
    ScratchBuffer m_file;      // large enough for the file at its least compressible; sized by start()
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_rows = 0;
};

// The whole file of tightly packed RGBA rows. Answers the encoder's own description of what it refused.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string>
encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
           int compression_level = capture_png_compression_level);

} // namespace varnu::window_capture
