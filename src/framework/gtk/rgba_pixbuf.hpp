#pragma once

#include <cstdint>
#include <span>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "framework/glib/gobject_ptr.hpp"

namespace trellis::gtk {

// A pixbuf over straight RGBA rows (four bytes a pixel, no padding between rows), reading `rgba` where it
// lies rather than copying it: the pixels must outlive the pixbuf.
glib::GObjectPtr<GdkPixbuf> rgba_pixbuf(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height);

} // namespace trellis::gtk
