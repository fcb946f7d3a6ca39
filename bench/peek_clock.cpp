// Preloaded into the shell by event_delivery_bench.py: notes the wall-clock time and size of every packet
// the capture peeks at, so the bench can tell when the packet that completes each block became readable.
// Records go into a shared mapping of PEEK_CLOCK_FILE, so taking one costs no system call.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <pulse/stream.h>

namespace {

struct PeekRecord {
    std::int64_t wall_ns;
    std::int64_t bytes;
};

constexpr std::size_t record_capacity = std::size_t{1} << 21; // > 5 hours at 100 packets per second

struct PeekLog {
    PeekRecord* records = nullptr;
    std::atomic<std::size_t> count{0};

    PeekLog() {
        const char* path = std::getenv("PEEK_CLOCK_FILE");
        if (path == nullptr) {
            return;
        }
        const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            return;
        }
        const auto size = static_cast<off_t>(record_capacity * sizeof(PeekRecord));
        if (ftruncate(fd, size) == 0) {
            void* mapped =
                mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            records = mapped == MAP_FAILED ? nullptr : static_cast<PeekRecord*>(mapped);
        }
        close(fd);
    }

    void note(std::size_t bytes) {
        const std::size_t index = count.fetch_add(1);
        if (records == nullptr || index >= record_capacity) {
            return;
        }
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        records[index] = {now.tv_sec * 1'000'000'000LL + now.tv_nsec, static_cast<std::int64_t>(bytes)};
    }
};

PeekLog& peek_log() {
    static PeekLog log;
    return log;
}

} // namespace

extern "C" int pa_stream_peek(pa_stream* stream, const void** data, std::size_t* nbytes) {
    using Peek = int (*)(pa_stream*, const void**, std::size_t*);
    static const auto real_peek = reinterpret_cast<Peek>(dlsym(RTLD_NEXT, "pa_stream_peek"));
    const int result = real_peek(stream, data, nbytes);
    if (result == 0 && *nbytes > 0 && *data != nullptr) {
        peek_log().note(*nbytes);
    }
    return result;
}
