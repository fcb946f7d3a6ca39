#pragma once

#include <memory>

#include <glib-object.h>
#include <glib.h>

namespace trellis::glib {

template <auto Release>
struct Releaser {
    void operator()(auto* pointer) const { Release(pointer); }
};

// Owns one reference to a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, Releaser<g_object_unref>>;

using GCharPtr = std::unique_ptr<gchar, Releaser<g_free>>;
using GErrorPtr = std::unique_ptr<GError, Releaser<g_error_free>>;
using GUriPtr = std::unique_ptr<GUri, Releaser<g_uri_unref>>;
using GBytesPtr = std::unique_ptr<GBytes, Releaser<g_bytes_unref>>;
using GVariantPtr = std::unique_ptr<GVariant, Releaser<g_variant_unref>>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, Releaser<g_main_loop_unref>>;
// A list whose elements it does not own.
using GListPtr = std::unique_ptr<GList, Releaser<g_list_free>>;

// Takes over a reference the caller already owns (a "transfer full" result).
template <class T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>{object};
}

// Takes a new reference to an object someone else owns (a "transfer none" result).
template <class T>
GObjectPtr<T> add_ref(T* object) {
    if (object != nullptr) {
        g_object_ref(object);
    }
    return GObjectPtr<T>{object};
}

} // namespace trellis::glib
