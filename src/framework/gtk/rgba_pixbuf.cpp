#include "framework/gtk/rgba_pixbuf.hpp"

namespace trellis::gtk {

GObjectPtr<GdkPixbuf> rgba_pixbuf(const GBytesPtr& rgba, std::uint32_t width, std::uint32_t height) {
    return adopt(gdk_pixbuf_new_from_bytes(rgba.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                           static_cast<int>(height), static_cast<int>(width * 4)));
}

} // namespace trellis::gtk
