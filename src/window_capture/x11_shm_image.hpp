#pragma once

#include <expected>
#include <memory>
#include <string>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include "window_capture/x11_connection.hpp"

namespace varnu::window_capture::x11 {

struct XImageDeleter {
    void operator()(XImage* image) const;
};
using XImagePtr = std::unique_ptr<XImage, XImageDeleter>;

// An image whose pixels live in a shared memory segment that the X server writes into directly. The
// segment is private to this process (mode 0600) and marked for removal as soon as it is attached, so it
// disappears with the last detach even if the process dies.
class SharedMemoryImage {
public:
    enum class Failure {
        no_image,       // the library gave no image
        no_memory,      // the segment could not be made or mapped; `reason` says why
        server_refused, // the server could not attach it (e.g. a remote display)
    };
    struct Error {
        Failure failure;
        std::string reason;
    };

    static std::expected<std::unique_ptr<SharedMemoryImage>, Error> create(X11Connection& connection,
                                                                           Visual* visual, unsigned int depth,
                                                                           unsigned int width,
                                                                           unsigned int height);

    SharedMemoryImage(const SharedMemoryImage&) = delete;
    SharedMemoryImage& operator=(const SharedMemoryImage&) = delete;
    ~SharedMemoryImage();

    XImage* image() const { return image_.get(); }

    // Copies the drawable's pixels from (x, y) into the image.
    bool read(Drawable drawable, int x, int y);

private:
    explicit SharedMemoryImage(X11Connection& connection) : connection_(connection) {}

    X11Connection& connection_;
    XShmSegmentInfo segment_{};
    XImagePtr image_;
    bool mapped_ = false;
    bool attached_to_server_ = false;
};

} // namespace varnu::window_capture::x11
