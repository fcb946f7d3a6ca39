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

std::expected<std::unique_ptr<SharedMemoryImage>, SharedMemoryImage::Error>
SharedMemoryImage::create(X11Connection& connection, Visual* visual, unsigned int depth, unsigned int width,
                          unsigned int height) {
    std::unique_ptr<SharedMemoryImage> shared{new SharedMemoryImage(connection)};
    shared->segment_.shmid = -1;
    shared->image_.reset(XShmCreateImage(connection.display(), visual, depth, ZPixmap, nullptr,
                                         &shared->segment_, width, height));
    if (!shared->image_) {
        return std::unexpected(Error{Failure::no_image, {}});
    }
    XImage& image = *shared->image_;
    const std::size_t size =
        static_cast<std::size_t>(image.bytes_per_line) * static_cast<std::size_t>(image.height);
    shared->segment_.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shared->segment_.shmid < 0) {
        return std::unexpected(Error{Failure::no_memory, errno_text("shmget")});
    }
    void* address = shmat(shared->segment_.shmid, nullptr, 0);
    const int attach_errno = errno;
    // Marked for removal at once: the segment lives only as long as someone has it attached. The server
    // can still attach a marked segment on Linux.
    shmctl(shared->segment_.shmid, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) {
        errno = attach_errno;
        return std::unexpected(Error{Failure::no_memory, errno_text("shmat")});
    }
    shared->mapped_ = true;
    shared->segment_.shmaddr = static_cast<char*>(address);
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
    if (mapped_) {
        shmdt(segment_.shmaddr);
    }
}

bool SharedMemoryImage::read(Drawable drawable, int x, int y) {
    const Bool copied = XShmGetImage(connection_.display(), drawable, image_.get(), x, y, AllPlanes);
    if (connection_.take_error() || copied == False) {
        return false;
    }
    // The segment is new to this process: map all of it in one call rather than one fault per page while the
    // pixels are read. Older kernels refuse the advice, which changes nothing.
    madvise(segment_.shmaddr,
            static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(image_->height),
            MADV_POPULATE_READ);
    return true;
}

} // namespace varnu::window_capture::x11
