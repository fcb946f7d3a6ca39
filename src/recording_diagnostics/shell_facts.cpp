/*
 * Reports facts about the running process for diagnostics: its process id, the kernel version cut
 * to three numbers, and the browser engine's version. os_version passes the release text from
 * uname to os_version_from_release, and each text fact falls back to "unknown" when it cannot be
 * had.
 */
#include "recording_diagnostics/shell_facts.hpp"

#include <charconv>
#include <sys/utsname.h>
#include <unistd.h>

namespace varnu::recording_diagnostics {

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

std::string os_version_from_release(std::string_view release) {
    std::string version;
    // Each pass reads one number and the dot after it; once anything but a dot follows, the rest
    // is dropped and later parts read as 0. So "6.1.0-13-amd64" gives "6.1.0" and "5.15" gives
    // "5.15.0".
    for (int part = 0; part < 3; ++part) {
        std::uint64_t number = 0;
        const auto* begin = release.data();
        const auto* end = release.data() + release.size();
        const auto parsed = std::from_chars(begin, end, number);
        if (parsed.ec != std::errc{}) {
            if (part == 0) {
                return "unknown";
            }
            number = 0;
        } else {
            release.remove_prefix(static_cast<std::size_t>(parsed.ptr - begin));
            if (release.starts_with('.')) {
                release.remove_prefix(1);
            } else {
                release = {};
            }
        }
        if (part > 0) {
            version.push_back('.');
        }
        version.append(std::to_string(number));
    }
    return version;
}

std::string os_version() {
    struct utsname names {};
    if (::uname(&names) != 0) {
        return "unknown";
    }
    return os_version_from_release(names.release);
}

std::string runtime_version(const trellis::AppHandle& app) {
    auto version = app.browser_engine_version();
    return version.empty() ? std::string{"unknown"} : version;
}

} // namespace varnu::recording_diagnostics
