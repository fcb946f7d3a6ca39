#pragma once

#include <expected>
#include <string>
#include <sys/types.h>
#include <unordered_map>

namespace trellis {

// Each connected local (AF_UNIX) socket of this network namespace, by inode number, with the inode number of
// the socket at the other end: which process holds which end of a connection, as the kernel tells it. An
// error text when the kernel will not tell.
[[nodiscard]] std::expected<std::unordered_map<ino_t, ino_t>, std::string> unix_socket_peers();

} // namespace trellis
