#include "window_capture/png_encoder.hpp"

#include <array>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

#include <png.h>

namespace varnu::window_capture {
namespace {

// What the libpng callbacks report back. The texts are fixed arrays: the callbacks must not throw
// through libpng's C frames.
struct PngWriteState {
    std::vector<std::uint8_t>* output = nullptr;
    std::array<char, 256> error{};
    std::array<char, 256> first_warning{};
};

void copy_message(std::array<char, 256>& target, const char* message) {
    std::strncpy(target.data(), message != nullptr ? message : "", target.size() - 1);
}

PngWriteState& state_of(png_structp png, void* pointer) {
    (void)png;
    return *static_cast<PngWriteState*>(pointer);
}

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    copy_message(state_of(png, png_get_error_ptr(png)).error, message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp png, png_const_charp message) {
    auto& state = state_of(png, png_get_error_ptr(png));
    if (state.first_warning[0] == '\0') {
        copy_message(state.first_warning, message);
    }
}

bool append_bytes(std::vector<std::uint8_t>& output, const png_byte* data, std::size_t length) noexcept {
    try {
        output.insert(output.end(), data, data + length);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void on_png_write(png_structp png, png_bytep data, std::size_t length) {
    if (!append_bytes(*state_of(png, png_get_io_ptr(png)).output, data, length)) {
        png_error(png, "Out of memory while writing the PNG data");
    }
}

void on_png_flush(png_structp) {}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;

    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    PngWriter(PngWriteState& state) {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
        if (png != nullptr) {
            info = png_create_info_struct(png);
            png_set_write_fn(png, &state, on_png_write, on_png_flush);
        }
    }
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

struct PngJob {
    const std::uint8_t* rgba;
    std::size_t length;
    std::uint32_t width;
    std::uint32_t height;
    int compression_level;
};

// libpng reports errors by longjmp back into this function, so nothing here may need a destructor.
bool write_png(const PngWriter& writer, const PngJob& job) {
    png_structp png = writer.png;
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_IHDR(png, writer.info, job.width, job.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, job.compression_level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, writer.info);

    const std::size_t row_bytes = std::size_t{job.width} * 4;
    if (row_bytes == 0 || job.length / row_bytes != job.height || job.length % row_bytes != 0) {
        png_error(png, "Image data length is not width × height × 4");
    }
    for (std::uint32_t y = 0; y < job.height; ++y) {
        png_write_row(png, job.rgba + y * row_bytes);
    }
    png_write_end(png, nullptr);
    return true;
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 int compression_level) {
    std::vector<std::uint8_t> output;
    PngWriteState state{.output = &output};
    const PngWriter writer{state};
    if (writer.png == nullptr || writer.info == nullptr) {
        return std::unexpected(std::string{"Could not set up the PNG encoder"});
    }
    if (!write_png(writer, PngJob{rgba.data(), rgba.size(), width, height, compression_level})) {
        std::string message = state.error.data();
        if (state.first_warning[0] != '\0') {
            message += ": ";
            message += state.first_warning.data();
        }
        return std::unexpected(std::move(message));
    }
    return output;
}

} // namespace varnu::window_capture
