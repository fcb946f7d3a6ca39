#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace varnu::bench {

// The middle value of a benchmark's rounds (the upper one of an even count).
template <class Value>
Value median(std::vector<Value> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// A figure of this process's /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when the field is missing.
inline std::uint64_t own_status_kib(std::string_view field) {
    std::ifstream status{"/proc/self/status"};
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stoull(line.substr(field.size() + 1));
        }
    }
    return 0;
}

} // namespace varnu::bench
