/*
 * Decodes PNG or JPEG bytes through a GdkPixbufLoader into a packed RGBA Image. A size-prepared
 * handler checks the declared dimensions against max_image_pixels before the loader allocates,
 * noting a refusal in a SizeCheck on the caller's stack. The decoded pixbuf gets an alpha channel,
 * and its rows are copied without padding.
 */
#include "framework/gtk/pixbuf_decoder.hpp"

#include <cstring>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "framework/gtk/gobject_ptr.hpp"

namespace trellis::gtk {
namespace {

struct SizeCheck {
    bool too_large = false;
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    // Widening to 64 bits keeps the product exact: 70000 × 70000 is 4.9 billion, beyond 32 bits.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > max_image_pixels) {
        static_cast<SizeCheck*>(data)->too_large = true;
        // Shrinking the target keeps the loader from allocating the claimed size.
        gdk_pixbuf_loader_set_size(loader, 1, 1);
    }
}

std::string reason(GError* error) {
    return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

} // namespace

std::expected<std::shared_ptr<Image>, std::string> decode_with_pixbuf(std::span<const std::uint8_t> bytes,
                                                                      ImageFormat format) {
    // Any format other than png is loaded as jpeg.
    const char* type = format == ImageFormat::png ? "png" : "jpeg";
    GError* raw_error = nullptr;
    auto loader = adopt(gdk_pixbuf_loader_new_with_type(type, &raw_error));
    // Owned at once, so an error set here is freed on every return.
    GErrorPtr error{raw_error};
    if (!loader) {
        return std::unexpected{"cannot decode " + std::string{type} + " images: " + reason(error.get())};
    }
    SizeCheck check;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check);
    const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw_error);
    // The write's error is kept, and raw_error is cleared so that close can set a fresh one.
    error.reset(raw_error);
    raw_error = nullptr;
    // Closing is required even after a failed write.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw_error : nullptr);
    if (written) {
        error.reset(raw_error);
    }
    // The handler holds check's address, which ends with this function.
    g_signal_handlers_disconnect_by_data(loader.get(), &check);
    // Checked first, so a picture shrunk to 1×1 is refused with this reason rather than returned
    // or called invalid.
    if (check.too_large) {
        return std::unexpected{"the image is too large: at most " + std::to_string(max_image_pixels) +
                               " pixels are decoded"};
    }
    // Owned by the loader, which lives until the return, so it is not adopted.
    auto* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!written || !closed || pixbuf == nullptr) {
        return std::unexpected{"not a valid " + std::string{type} + " image: " + reason(error.get())};
    }
    // Always 8-bit RGB; add the alpha channel the result promises.
    auto rgba = adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
    if (!rgba) {
        return std::unexpected{std::string{"cannot convert the image to RGBA"}};
    }
    const auto width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
    const auto height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba.get()));
    const auto* pixels = gdk_pixbuf_read_pixels(rgba.get());
    // Rows are packed: a 3×2 image has 12-byte rows and 24 output bytes, while the pixbuf's
    // rowstride may be larger, so each row is copied alone.
    const std::size_t row_bytes = std::size_t{width} * 4;
    std::vector<std::uint8_t> out(row_bytes * height);
    for (std::uint32_t row = 0; row < height; ++row) {
        std::memcpy(out.data() + row * row_bytes, pixels + row * stride, row_bytes);
    }
    return std::make_shared<Image>(width, height, std::move(out));
}

} // namespace trellis::gtk
