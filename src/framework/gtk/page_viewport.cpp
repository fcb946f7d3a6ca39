/*
 * Defines a GtkBin subclass whose size requests report only its child's minimum width and height
 * as both minimum and natural size, and which hands its whole allocation to the child unchanged.
 * The class init installs these functions as the widget's size methods, the instance init makes it
 * windowless, and page_viewport_new creates instances through the GObject type system.
 */
#include "framework/gtk/page_viewport.hpp"

// The type's functions are C callbacks of GObject's class system: they live outside any namespace, named
// as the type macro requires.
struct TrellisPageViewport {
    GtkBin parent;
};

struct TrellisPageViewportClass {
    GtkBinClass parent_class;
};

G_DEFINE_TYPE(TrellisPageViewport, trellis_page_viewport, GTK_TYPE_BIN)

namespace {

// The child's minimum size in `orientation`, as both the minimum and the natural size.
void measure(GtkWidget* widget, GtkOrientation orientation, int* minimum, int* natural) {
    // Stays 0 when there is no child or it is hidden, so an empty viewport asks for nothing.
    int size = 0;
    auto* child = gtk_bin_get_child(GTK_BIN(widget));
    if (child != nullptr && gtk_widget_get_visible(child)) {
        if (orientation == GTK_ORIENTATION_HORIZONTAL) {
            gtk_widget_get_preferred_width(child, &size, nullptr);
        } else {
            gtk_widget_get_preferred_height(child, &size, nullptr);
        }
    }
    *minimum = size;
    *natural = size;
}

void preferred_width(GtkWidget* widget, int* minimum, int* natural) {
    measure(widget, GTK_ORIENTATION_HORIZONTAL, minimum, natural);
}

void preferred_height(GtkWidget* widget, int* minimum, int* natural) {
    measure(widget, GTK_ORIENTATION_VERTICAL, minimum, natural);
}

// The other dimension is ignored: the request mode is constant size, so the answer is the same for
// any height or width.
void preferred_width_for_height(GtkWidget* widget, int, int* minimum, int* natural) {
    preferred_width(widget, minimum, natural);
}

void preferred_height_for_width(GtkWidget* widget, int, int* minimum, int* natural) {
    preferred_height(widget, minimum, natural);
}

GtkSizeRequestMode request_mode(GtkWidget*) {
    return GTK_SIZE_REQUEST_CONSTANT_SIZE;
}

// The child gets the whole of what the window gives.
void size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
    // Recording its own allocation first lets GTK report the viewport's size; the child then gets
    // the very same rectangle, in the parent's coordinates since the viewport has no window of its
    // own.
    gtk_widget_set_allocation(widget, allocation);
    auto* child = gtk_bin_get_child(GTK_BIN(widget));
    if (child != nullptr && gtk_widget_get_visible(child)) {
        gtk_widget_size_allocate(child, allocation);
    }
}

} // namespace

static void trellis_page_viewport_class_init(TrellisPageViewportClass* type) {
    auto* widget = GTK_WIDGET_CLASS(type);
    widget->get_preferred_width = preferred_width;
    widget->get_preferred_height = preferred_height;
    widget->get_preferred_width_for_height = preferred_width_for_height;
    widget->get_preferred_height_for_width = preferred_height_for_width;
    widget->get_request_mode = request_mode;
    widget->size_allocate = size_allocate;
}

static void trellis_page_viewport_init(TrellisPageViewport* viewport) {
    // Without its own GdkWindow the widget draws into its parent's, which is why size_allocate can
    // pass the rectangle on as it came.
    gtk_widget_set_has_window(GTK_WIDGET(viewport), FALSE);
}

namespace trellis::gtk {

GtkWidget* page_viewport_new() {
    return GTK_WIDGET(g_object_new(trellis_page_viewport_get_type(), nullptr));
}

} // namespace trellis::gtk
