#pragma once

#include <cstddef>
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

// A shared memory segment mapped into this process. It is private to this process (mode 0600) and marked
// for removal as soon as it is mapped, so it disappears with the last detach even if the process dies.
class SharedMemorySegment {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<SharedMemorySegment>, std::string>
    create(std::size_t size);
    SharedMemorySegment(const SharedMemorySegment&) = delete;
    SharedMemorySegment& operator=(const SharedMemorySegment&) = delete;
    ~SharedMemorySegment();

    int id() const { return m_id; }
    char* address() const { return m_address; }
    std::size_t size() const { return m_size; }

private:
    SharedMemorySegment(int id, char* address, std::size_t size)
        : m_id(id), m_address(address), m_size(size) {}

    int m_id;
    char* m_address;
    std::size_t m_size;
};

// The segment of the last capture, kept for the next one of the same size (its pages are already mapped);
// another size frees it and makes a new one.
class SegmentCache {
public:
    [[nodiscard]] std::expected<SharedMemorySegment*, std::string> segment_of_size(std::size_t size);

private:
    std::unique_ptr<SharedMemorySegment> m_segment;
};

// An image whose pixels live in a shared memory segment that the X server writes into directly, attached to
// the server for as long as the image lives.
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

    // The segment comes from `segments`, which must outlive the image.
    [[nodiscard]] static std::expected<std::unique_ptr<SharedMemoryImage>, Error>
    create(X11Connection& connection, Visual* visual, unsigned int depth, unsigned int width,
           unsigned int height, SegmentCache& segments);

    SharedMemoryImage(const SharedMemoryImage&) = delete;
    SharedMemoryImage& operator=(const SharedMemoryImage&) = delete;
    ~SharedMemoryImage();

    XImage* image() const { return m_image.get(); }

    // Copies the drawable's pixels from (x, y) into the image. When the server refuses, its error stays on
    // the connection for the caller to take: it is the reason the caller reports.
    bool read(Drawable drawable, int x, int y);

private:
    explicit SharedMemoryImage(X11Connection& connection) : m_connection(connection) {}

    X11Connection& m_connection;
    XShmSegmentInfo m_segment{};
    XImagePtr m_image;
    bool m_attached_to_server = false;
};

} // namespace varnu::window_capture::x11
