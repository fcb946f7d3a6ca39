#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace trellis {

// Calls `visit(descriptor, target)` with each open descriptor of process `pid` ("self" for this one) and what
// it names, as /proc/PID/fd/N reads (a socket reads "socket:[INODE]"). `processes` stands for /proc.
template <class Visit>
void for_each_open_descriptor(std::string_view pid, Visit visit,
                              const std::filesystem::path& processes = "/proc") {
    std::error_code error;
    for (std::filesystem::directory_iterator entry{processes / pid / "fd", error}, end;
         !error && entry != end; entry.increment(error)) {
        const auto name = entry->path().filename().native();
        int descriptor = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), descriptor).ec != std::errc{}) {
            continue;
        }
        std::array<char, 64> target{};
        const auto length = ::readlink(entry->path().c_str(), target.data(), target.size() - 1);
        visit(descriptor,
              std::string_view{target.data(), static_cast<std::size_t>(std::max<ssize_t>(length, 0))});
    }
}

} // namespace trellis
