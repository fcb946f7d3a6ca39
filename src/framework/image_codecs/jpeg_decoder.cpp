#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <jerror.h>
#include <jpeglib.h>

#include "framework/image_codecs/image_decoding.hpp"

namespace trellis {
namespace {

// libjpeg reports a failure by calling error_exit, which must not return: it jumps back to the decode with
// the message. Only plain data lives between the jump and its target.
struct JpegErrors {
    jpeg_error_mgr manager; // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void fail(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings that mean the data ended before the image did: libjpeg would fill the missing pixels in grey.
void on_message(j_common_ptr info, int level) {
    const auto code = info->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
        fail(info);
    }
}

// Adobe's CMYK JPEGs store the inks inverted.
void cmyk_to_rgba(std::uint8_t* row, std::size_t width, bool inverted) {
    for (std::size_t x = 0; x < width; ++x) {
        auto* pixel = row + x * 4;
        const int k = inverted ? pixel[3] : 255 - pixel[3];
        for (int channel = 0; channel < 3; ++channel) {
            const int ink = inverted ? pixel[channel] : 255 - pixel[channel];
            pixel[channel] = static_cast<std::uint8_t>(ink * k / 255);
        }
        pixel[3] = 255;
    }
}

enum class Outcome { decoded, other_size, failed };

// Holds no object with a destructor: a failure jumps out of libjpeg straight to the setjmp below.
Outcome run_decoder(jpeg_decompress_struct& info, JpegErrors& errors, std::span<const std::uint8_t> bytes,
                    const ImageHeader& header, std::vector<std::uint8_t>& rgba) {
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = fail;
    errors.manager.emit_message = on_message;
    if (setjmp(errors.jump) != 0) {
        return Outcome::failed;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (info.image_width != header.width || info.image_height != header.height) {
        return Outcome::other_size;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const std::size_t row_bytes = std::size_t{info.output_width} * 4;
    rgba.resize(row_bytes * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgba.data() + row_bytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
        if (cmyk) {
            cmyk_to_rgba(row, info.output_width, info.saw_Adobe_marker != 0);
        }
    }
    jpeg_finish_decompress(&info);
    return Outcome::decoded;
}

} // namespace

std::expected<std::shared_ptr<Image>, std::string> decode_jpeg(std::span<const std::uint8_t> bytes,
                                                               const ImageHeader& header) {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    std::vector<std::uint8_t> rgba;
    const auto outcome = run_decoder(info, errors, bytes, header, rgba);
    jpeg_destroy_decompress(&info);
    switch (outcome) {
    case Outcome::decoded:
        return std::make_shared<Image>(header.width, header.height, std::move(rgba));
    case Outcome::other_size:
        return std::unexpected{std::string{"not a valid jpeg image: the decoder reads another size than the "
                                           "frame header"}};
    case Outcome::failed:
        break;
    }
    return std::unexpected{"not a valid jpeg image: " + std::string{errors.message}};
}

} // namespace trellis
