#pragma once

#include <functional>
#include <optional>
#include <utility>

namespace varnu {

inline constexpr std::size_t configuration_thread_stack_bytes = 0x800000;

// Runs `body` on a thread of its own with an 8 MiB stack and waits for it. The process ends with exit code
// 101 when the thread cannot be started or `body` throws.
void run_on_configuration_thread(std::move_only_function<void()> body);

// Builds a value on the configuration thread and hands it back.
template <class T, class Build>
T build_on_configuration_thread(Build build) {
    std::optional<T> built;
    run_on_configuration_thread([&] { built.emplace(build()); });
    return std::move(*built);
}

} // namespace varnu
