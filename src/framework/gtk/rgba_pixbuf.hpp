#pragma once

#include <cstdint>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "framework/glib/gobject_ptr.hpp"

namespace trellis::gtk {

// A pixbuf over straight RGBA rows (four bytes a pixel, no padding between rows), sharing `rgba` rather
// than copying it: the pixbuf takes a reference of its own.
glib::GObjectPtr<GdkPixbuf> rgba_pixbuf(const glib::GBytesPtr& rgba, std::uint32_t width,
                                        std::uint32_t height);

} // namespace trellis::gtk
