/*
 * Manages the System V shared memory through which the X server writes captured pixels.
 * SharedMemorySegment owns one attached segment, SegmentCache keeps one segment and reuses it
 * while the requested size stays the same, and SharedMemoryImage builds an XImage over the cache's
 * segment, attaches the segment to the server and fills the image with XShmGetImage. Creation runs
 * in a fixed order: the image with no data to learn its row size, then a segment of that size,
 * then the attach. Destroying the image detaches the server but leaves the segment in the cache.
 */
#include "window_capture/x11_shm_image.hpp"

#include <cerrno>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <system_error>

#include <X11/Xutil.h>

namespace varnu::window_capture::x11 {
namespace {

std::string errno_text(const char* call) {
    return std::string{call} + ": " + std::system_category().message(errno);
}

} // namespace

// XShmCreateImage keeps its segment info in obdata, so a non-null obdata marks an image whose
// pixels XDestroyImage must not free.
void XImageDeleter::operator()(XImage* image) const {
    // Shared-memory pixels belong to the segment, not to the image.
    if (image->obdata != nullptr) {
        image->data = nullptr;
    }
    XDestroyImage(image);
}

std::expected<std::unique_ptr<SharedMemorySegment>, std::string>
SharedMemorySegment::create(std::size_t size) {
    // IPC_PRIVATE always makes a new segment, readable and writable only by its owner.
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) {
        return std::unexpected{errno_text("shmget")};
    }
    void* address = shmat(id, nullptr, 0);
    // Saved because shmctl may overwrite errno before the failure is reported.
    const int attach_errno = errno;
    // Marked for removal at once: the segment lives only as long as someone has it attached. The server
    // can still attach a marked segment on Linux.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) {
        errno = attach_errno;
        return std::unexpected{errno_text("shmat")};
    }
    return std::unique_ptr<SharedMemorySegment>{
        new SharedMemorySegment(id, static_cast<char*>(address), size)};
}

// Detaching the last mapping frees the marked segment; if the server is still attached it lives
// until the server detaches too.
SharedMemorySegment::~SharedMemorySegment() {
    shmdt(m_address);
}

// Reuses the segment only on an exact size match; the old one is released before a new one is
// made, and after a failure the cache stays empty.
std::expected<SharedMemorySegment*, std::string> SegmentCache::segment_of_size(std::size_t size) {
    if (m_segment && m_segment->size() == size) {
        return m_segment.get();
    }
    m_segment.reset();
    auto segment = SharedMemorySegment::create(size);
    if (!segment) {
        return std::unexpected{std::move(segment.error())};
    }
    m_segment = std::move(*segment);
    return m_segment.get();
}

std::expected<std::unique_ptr<SharedMemoryImage>, SharedMemoryImage::Error>
SharedMemoryImage::create(X11Connection& connection, Visual* visual, unsigned int depth, unsigned int width,
                          unsigned int height, SegmentCache& segments) {
    // A segment id of -1 marks the segment info as unset until a real segment is filled in below.
    std::unique_ptr<SharedMemoryImage> shared{new SharedMemoryImage(connection)};
    shared->m_segment.shmid = -1;
    shared->m_image.reset(XShmCreateImage(connection.display(), visual, depth, ZPixmap, nullptr,
                                          &shared->m_segment, width, height));
    if (!shared->m_image) {
        return std::unexpected{Error{Failure::no_image, {}}};
    }
    XImage& image = *shared->m_image;
    // The size comes from the image's own row stride: a 1920 by 1080 image at 4 bytes a pixel
    // needs 7680 times 1080, or 8294400 bytes.
    const auto segment = segments.segment_of_size(static_cast<std::size_t>(image.bytes_per_line) *
                                                  static_cast<std::size_t>(image.height));
    if (!segment) {
        return std::unexpected{Error{Failure::no_memory, segment.error()}};
    }
    shared->m_segment.shmid = (*segment)->id();
    shared->m_segment.shmaddr = (*segment)->address();
    shared->m_segment.readOnly = False;
    image.data = shared->m_segment.shmaddr;

    const Status attached = XShmAttach(connection.display(), &shared->m_segment);
    // Syncing makes the server's answer to the attach arrive now, so a refusal is reported here
    // rather than at the first read.
    if (const auto error = connection.sync_and_take_error(); error || attached == 0) {
        return std::unexpected{Error{Failure::server_refused, error ? error->text : std::string{}}};
    }
    // Set only after a successful attach, so the destructor detaches only what the server actually
    // holds.
    shared->m_attached_to_server = true;
    return shared;
}

SharedMemoryImage::~SharedMemoryImage() {
    if (m_attached_to_server) {
        XShmDetach(m_connection.display(), &m_segment);
        m_connection.sync_and_take_error();
    }
}

// Fills the whole image from the drawable with its top-left corner at x, y, writing straight into
// the segment.
bool SharedMemoryImage::read(Drawable drawable, int x, int y) {
    if (XShmGetImage(m_connection.display(), drawable, m_image.get(), x, y, AllPlanes) == False) {
        return false;
    }
    // Map all of the segment in one call rather than one fault per page while the pixels are read (a no-op
    // once it is mapped). Older kernels refuse the advice, which changes nothing.
    madvise(m_segment.shmaddr,
            static_cast<std::size_t>(m_image->bytes_per_line) * static_cast<std::size_t>(m_image->height),
            MADV_POPULATE_READ);
    return true;
}

} // namespace varnu::window_capture::x11
