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

void XImageDeleter::operator()(XImage* image) const {
    // Shared-memory pixels belong to the segment, not to the image.
    if (image->obdata != nullptr) {
        image->data = nullptr;
    }
    XDestroyImage(image);
}

std::expected<std::unique_ptr<SharedMemorySegment>, std::string>
SharedMemorySegment::create(std::size_t size) {
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) {
        return std::unexpected(errno_text("shmget"));
    }
    void* address = shmat(id, nullptr, 0);
    const int attach_errno = errno;
    // Marked for removal at once: the segment lives only as long as someone has it attached. The server
    // can still attach a marked segment on Linux.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) {
        errno = attach_errno;
        return std::unexpected(errno_text("shmat"));
    }
    return std::unique_ptr<SharedMemorySegment>{
        new SharedMemorySegment(id, static_cast<char*>(address), size)};
}

SharedMemorySegment::~SharedMemorySegment() {
    shmdt(address_);
}

std::expected<SharedMemorySegment*, std::string> SegmentCache::segment_of_size(std::size_t size) {
    if (segment_ && segment_->size() == size) {
        return segment_.get();
    }
    segment_.reset();
    auto segment = SharedMemorySegment::create(size);
    if (!segment) {
        return std::unexpected(std::move(segment.error()));
    }
    segment_ = std::move(*segment);
    return segment_.get();
}

std::expected<std::unique_ptr<SharedMemoryImage>, SharedMemoryImage::Error>
SharedMemoryImage::create(X11Connection& connection, Visual* visual, unsigned int depth, unsigned int width,
                          unsigned int height, SegmentCache& segments) {
    std::unique_ptr<SharedMemoryImage> shared{new SharedMemoryImage(connection)};
    shared->segment_.shmid = -1;
    shared->image_.reset(XShmCreateImage(connection.display(), visual, depth, ZPixmap, nullptr,
                                         &shared->segment_, width, height));
    if (!shared->image_) {
        return std::unexpected(Error{Failure::no_image, {}});
    }
    XImage& image = *shared->image_;
    const auto segment = segments.segment_of_size(static_cast<std::size_t>(image.bytes_per_line) *
                                                  static_cast<std::size_t>(image.height));
    if (!segment) {
        return std::unexpected(Error{Failure::no_memory, segment.error()});
    }
    shared->segment_.shmid = (*segment)->id();
    shared->segment_.shmaddr = (*segment)->address();
    shared->segment_.readOnly = False;
    image.data = shared->segment_.shmaddr;

    const Status attached = XShmAttach(connection.display(), &shared->segment_);
    if (const auto error = connection.sync_and_take_error(); error || attached == 0) {
        return std::unexpected(Error{Failure::server_refused, error ? error->text : std::string{}});
    }
    shared->attached_to_server_ = true;
    return shared;
}

SharedMemoryImage::~SharedMemoryImage() {
    if (attached_to_server_) {
        XShmDetach(connection_.display(), &segment_);
        connection_.sync_and_take_error();
    }
}

bool SharedMemoryImage::read(Drawable drawable, int x, int y) {
    const Bool copied = XShmGetImage(connection_.display(), drawable, image_.get(), x, y, AllPlanes);
    if (connection_.take_error() || copied == False) {
        return false;
    }
    // Map all of the segment in one call rather than one fault per page while the pixels are read (a no-op
    // once it is mapped). Older kernels refuse the advice, which changes nothing.
    madvise(segment_.shmaddr,
            static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(image_->height),
            MADV_POPULATE_READ);
    return true;
}

} // namespace varnu::window_capture::x11
