/*
 * Reads window attributes, the window tree, atoms and window properties through Xlib and turns
 * each into a plain value or nothing. Every query follows the same order: the Xlib call, then the
 * connection's pending X error, then the status, so a window that vanished between requests yields
 * nothing rather than a failure. Buffers Xlib allocates are handed to unique_ptr deleters as soon
 * as the call returns, so every return path frees them. Both property readers share one raw read
 * and differ only in the item format they accept.
 */
#include "window_capture/x11_properties.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace varnu::window_capture::x11 {
namespace {

// Wraps XFree for unique_ptr, skipping null because calls that fail may leave their output pointer
// unset.
struct XFreeDeleter {
    void operator()(void* data) const {
        if (data != nullptr) {
            XFree(data);
        }
    }
};

// A string list from Xutf8TextPropertyToTextList must be freed with XFreeStringList, which
// releases both the array and its strings.
struct XStringListDeleter {
    void operator()(char** list) const {
        if (list != nullptr) {
            XFreeStringList(list);
        }
    }
};

// Large enough for any client list or title; the server trims to what the property holds.
constexpr long max_property_longs = 1L << 16;

struct RawProperty {
    std::unique_ptr<unsigned char, XFreeDeleter> data;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
};

// Reads the whole property from offset 0 without deleting it, and accepts it only when it exists
// with exactly the requested type.
std::optional<RawProperty> read_raw_property(X11Connection& connection, Window window, Atom property,
                                             Atom type) {
    RawProperty raw;
    unsigned long bytes_after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(connection.display(), window, property, 0, max_property_longs, False, type,
                           &raw.type, &raw.format, &raw.items, &bytes_after, &data);
    // Ownership is taken before any check, so a buffer Xlib returned for a rejected property is
    // still freed.
    raw.data.reset(data);
    // The error is taken first so an X error from this request, such as one for a destroyed
    // window, never lingers for a later call to see.
    if (connection.take_error() || status != Success || raw.type != type || raw.data == nullptr) {
        return std::nullopt;
    }
    return raw;
}

// Latin-1 code points equal their byte values, so bytes below 0x80 pass through and the rest
// become two UTF-8 bytes: 0xE9 becomes 0xC3 (0xC0 | 3) then 0xA9 (0x80 | 0x29).
std::string latin1_to_utf8(std::string_view latin1) {
    std::string utf8;
    utf8.reserve(latin1.size());
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

} // namespace

// A window that is mapped but has an unmapped ancestor reports IsUnmapped... not IsViewable, and
// is treated like a missing one.
std::optional<XWindowAttributes> viewable_attributes(X11Connection& connection, Window window) {
    XWindowAttributes attributes{};
    const Status status = XGetWindowAttributes(connection.display(), window, &attributes);
    if (connection.take_error() || status == 0 || attributes.map_state != IsViewable) {
        return std::nullopt;
    }
    return attributes;
}

std::optional<WindowTree> query_tree(X11Connection& connection, Window window) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    const Status status = XQueryTree(connection.display(), window, &root, &parent, &children, &count);
    // The child array is owned before the error check so it is freed on failure, and it is copied
    // into the vector before it is freed on return.
    const std::unique_ptr<Window, XFreeDeleter> owned{children};
    if (connection.take_error() || status == 0) {
        return std::nullopt;
    }
    return WindowTree{parent, std::vector<Window>(children, children + count)};
}

Atoms Atoms::intern(Display* display) {
    // The order of these names must match the order of the Atoms fields, since the result is built
    // positionally from the same indices.
    std::array<const char*, 13> names{
        "_NET_CLIENT_LIST",
        "_NET_CURRENT_DESKTOP",
        "_NET_WM_DESKTOP",
        "_NET_WM_STATE",
        "_NET_WM_STATE_HIDDEN",
        "_NET_WM_STATE_SKIP_TASKBAR",
        "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_WINDOW_TYPE_DIALOG",
        "_NET_WM_NAME",
        "_NET_WM_PID",
        "UTF8_STRING",
        "WM_STATE",
    };
    std::array<Atom, names.size()> atoms{};
    // Passing False creates atoms the server does not know yet, so every slot gets a valid atom in
    // a single round trip.
    XInternAtoms(display, const_cast<char**>(names.data()), static_cast<int>(names.size()), False,
                 atoms.data());
    return Atoms{atoms[0], atoms[1], atoms[2], atoms[3],  atoms[4],  atoms[5], atoms[6],
                 atoms[7], atoms[8], atoms[9], atoms[10], atoms[11], atoms[12]};
}

// Normal and dialog are compared directly; any other type costs a round trip to fetch its name, so
// a type such as _NET_WM_WINDOW_TYPE_UTILITY is true and an atom outside that family is false.
bool Atoms::is_tool_window_type(Display* display, Atom type) const {
    if (type == net_wm_window_type_normal || type == net_wm_window_type_dialog) {
        return false;
    }
    const std::unique_ptr<char, XFreeDeleter> name{XGetAtomName(display, type)};
    return name != nullptr && std::string_view{name.get()}.starts_with("_NET_WM_WINDOW_TYPE_");
}

std::optional<std::vector<unsigned long>> read_long_property(X11Connection& connection, Window window,
                                                             Atom property, Atom type) {
    const auto raw = read_raw_property(connection, window, property, type);
    // Only 32-bit items are accepted; a property of the right type in another format yields
    // nothing.
    if (!raw || raw->format != 32) {
        return std::nullopt;
    }
    // Format-32 items arrive as longs, whatever the width of long.
    const auto* items = reinterpret_cast<const unsigned long*>(raw->data.get());
    return std::vector<unsigned long>(items, items + raw->items);
}

std::optional<std::string> read_text_property(X11Connection& connection, Window window, Atom property,
                                              Atom type) {
    const auto raw = read_raw_property(connection, window, property, type);
    // The bytes are returned as stored, with no encoding conversion.
    if (!raw || raw->format != 8 || raw->items == 0) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(raw->data.get()), raw->items);
}

// Converts by encoding: STRING is Latin-1 and converted here, UTF8_STRING is copied as is, and
// anything else goes through Xlib's locale-aware conversion to UTF-8, keeping only the first
// string.
std::optional<std::string> read_wm_name(X11Connection& connection, Window window) {
    Display* display = connection.display();
    XTextProperty property{};
    const Status status = XGetWMName(display, window, &property);
    const std::unique_ptr<unsigned char, XFreeDeleter> value{property.value};
    if (connection.take_error() || status == 0 || property.value == nullptr || property.nitems == 0) {
        return std::nullopt;
    }
    const std::string_view bytes{reinterpret_cast<const char*>(property.value), property.nitems};
    if (property.encoding == XA_STRING) {
        return latin1_to_utf8(bytes);
    }
    // Interning UTF8_STRING here costs a round trip on each call with a non-STRING name.
    if (property.format == 8 && property.encoding == XInternAtom(display, "UTF8_STRING", False)) {
        return std::string{bytes};
    }
    char** list = nullptr;
    int count = 0;
    const int converted = Xutf8TextPropertyToTextList(display, &property, &list, &count);
    const std::unique_ptr<char*, XStringListDeleter> owned{list};
    // Negative results are conversion errors; a positive result counts unconvertible characters
    // and the text is still used.
    if (converted < Success || count < 1 || list[0] == nullptr || *list[0] == '\0') {
        return std::nullopt;
    }
    return std::string{list[0]};
}

} // namespace varnu::window_capture::x11
