/*
 * Lists which local sockets are connected to which by asking the kernel's socket-diagnostics
 * netlink interface once for every AF_UNIX socket. `send_dump_request` sends a single dump request
 * that asks for peer information. `unix_socket_peers` then reads the reply datagram by datagram
 * and walks the netlink messages in each one. For each message it uses `peer_of` to pull out the
 * peer inode. The result is complete only when the kernel's NLMSG_DONE arrives; any read or kernel
 * error ends the call with a text built by `failure`.
 */
#include "framework/runtime/unix_socket_peers.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>

#include "framework/runtime/file_descriptor.hpp"

namespace trellis {
namespace {

// Appends the text for the current errno, so it must be called before anything else can change
// errno.
std::string failure(const char* what) {
    return std::string{what} + ": " + std::strerror(errno);
}

// The header and the request sit in one zero-initialised struct, so a single send carries both and
// every field not set below is zero.
bool send_dump_request(int diag) {
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    // The length covers the header and the request together.
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // NLM_F_DUMP asks for every matching socket rather than one looked up by inode.
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_UNIX;
    // All bits set, so sockets in every state match.
    message.request.udiag_states = ~0U;
    // Asks the kernel to attach a UNIX_DIAG_PEER attribute to each answer.
    message.request.udiag_show = UDIAG_SHOW_PEER;
    // A partial send counts as failure.
    return ::send(diag, &message, sizeof message, 0) == static_cast<ssize_t>(sizeof message);
}

// The peer named among the attributes of one socket's answer, or 0 when it has none (not connected).
ino_t peer_of(const nlmsghdr* header) {
    const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
    // The attributes are what follows the fixed unix_diag_msg; the caller has already checked that
    // nlmsg_len is at least that long, so this is not negative.
    auto length = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
    for (const auto* attribute = reinterpret_cast<const rtattr*>(socket + 1); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        // The payload size is checked before four bytes are read, and memcpy avoids an unaligned
        // read.
        if (attribute->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t)) {
            std::uint32_t peer = 0;
            std::memcpy(&peer, RTA_DATA(attribute), sizeof peer);
            return peer;
        }
    }
    return 0;
}

} // namespace

std::expected<std::unordered_map<ino_t, ino_t>, std::string> unix_socket_peers() {
    // SOCK_CLOEXEC keeps this descriptor out of programs started by exec.
    const FileDescriptor diag{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (!diag) {
        return std::unexpected{failure("cannot ask the kernel about sockets")};
    }
    if (!send_dump_request(diag.get())) {
        return std::unexpected{failure("cannot ask the kernel about sockets")};
    }
    std::unordered_map<ino_t, ino_t> peers;
    // Aligned for nlmsghdr so the cast at the buffer's start is aligned. A dump can span many
    // datagrams of up to 32768 bytes each, and the loop reads them in turn.
    alignas(nlmsghdr) std::array<char, 32768> buffer{};
    for (;;) {
        const auto received = ::recv(diag.get(), buffer.data(), buffer.size(), 0);
        // An interrupted read is retried rather than reported.
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            return std::unexpected{failure("the kernel's list of sockets broke off")};
        }
        // NLMSG_NEXT lowers this count, and NLMSG_OK stops at the datagram's end or at a truncated
        // message.
        auto left = static_cast<int>(received);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            // Ends the whole dump, returning the map even when it is empty.
            if (header->nlmsg_type == NLMSG_DONE) {
                return peers;
            }
            if (header->nlmsg_type == NLMSG_ERROR) {
                // nlmsgerr carries a negative errno; it is negated so that failure reports its
                // text.
                errno = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
                return std::unexpected{failure("the kernel refused the list of sockets")};
            }
            // Skips foreign message types and messages too short for unix_diag_msg, which peer_of
            // reads without checking.
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) {
                continue;
            }
            // Only connected sockets enter; if an inode repeats, emplace keeps its first peer.
            if (const auto peer = peer_of(header); peer != 0) {
                peers.emplace(static_cast<const unix_diag_msg*>(NLMSG_DATA(header))->udiag_ino, peer);
            }
        }
    }
}

} // namespace trellis
