/*
 * Wraps caller-owned RGBA bytes in a GdkPixbuf without copying: the static GBytes never frees
 * them, and the pixbuf keeps its own reference to it.
 */
#include "framework/gtk/rgba_pixbuf.hpp"

namespace trellis::gtk {

glib::GObjectPtr<GdkPixbuf> rgba_pixbuf(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height) {
    const glib::GBytesPtr pixels{g_bytes_new_static(rgba.data(), rgba.size())};
    return glib::adopt(gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(width), static_cast<int>(height),
                                                 static_cast<int>(width * 4)));
}

} // namespace trellis::gtk
