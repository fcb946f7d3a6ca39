#include "framework/gtk/rgba_pixbuf.hpp"

namespace trellis::gtk {

glib::GObjectPtr<GdkPixbuf> rgba_pixbuf(const glib::GBytesPtr& rgba, std::uint32_t width,
                                        std::uint32_t height) {
    return glib::adopt(gdk_pixbuf_new_from_bytes(rgba.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(width), static_cast<int>(height),
                                                 static_cast<int>(width * 4)));
}

} // namespace trellis::gtk
