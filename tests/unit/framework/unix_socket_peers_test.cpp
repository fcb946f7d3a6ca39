#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <vector>

#include "framework/runtime/file_descriptor.hpp"
#include "framework/runtime/unix_socket_peers.hpp"

namespace trellis {
namespace {

// Raises this process's limit of open descriptors to at least `wanted` while it lives, where the hard limit
// allows it.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t wanted) {
        ::getrlimit(RLIMIT_NOFILE, &m_previous);
        rlimit raised = m_previous;
        if (raised.rlim_cur < wanted && wanted <= raised.rlim_max) {
            raised.rlim_cur = wanted;
            m_raised = ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
        }
        m_enough = m_previous.rlim_cur >= wanted || m_raised;
    }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    ~DescriptorLimit() {
        if (m_raised) {
            ::setrlimit(RLIMIT_NOFILE, &m_previous);
        }
    }

    bool enough() const { return m_enough; }

private:
    rlimit m_previous{};
    bool m_raised = false;
    bool m_enough = false;
};

ino_t inode_of(const FileDescriptor& socket) {
    struct stat status {};
    ::fstat(socket.get(), &status);
    return status.st_ino;
}

// The kernel gives the list in several answers once it outgrows one: with many sockets (a desktop's), each
// is still found with its peer.
TEST(UnixSocketPeers, MapsEachEndToItsPeer) {
    constexpr int pairs = 2000;
    const DescriptorLimit limit{2 * pairs + 256};
    if (!limit.enough()) {
        GTEST_SKIP() << "not run: this process may not open " << 2 * pairs << " descriptors";
    }
    std::vector<std::pair<FileDescriptor, FileDescriptor>> connections;
    for (int made = 0; made < pairs; ++made) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        connections.emplace_back(FileDescriptor{ends[0]}, FileDescriptor{ends[1]});
    }

    const auto peers = unix_socket_peers();
    ASSERT_TRUE(peers.has_value()) << peers.error();
    int unmatched = 0;
    for (const auto& [one, other] : connections) {
        const auto found = peers->find(inode_of(one));
        const auto found_back = peers->find(inode_of(other));
        unmatched += found == peers->end() || found->second != inode_of(other) ||
                     found_back == peers->end() || found_back->second != inode_of(one);
    }
    EXPECT_EQ(unmatched, 0) << "of " << pairs << " connections";
}

} // namespace
} // namespace trellis
