#pragma once

#include <gtk/gtk.h>

namespace trellis::gtk {

// A container for one web view that asks its window for no more than the view's minimum size. A web view's
// natural size follows its page's content, and a window the user cannot resize takes its content's natural
// size: without this, a long page would stretch such a window. The page scrolls or is clipped inside the
// size the window was given, as in a browser's viewport. Returns a new floating widget.
GtkWidget* page_viewport_new();

} // namespace trellis::gtk
