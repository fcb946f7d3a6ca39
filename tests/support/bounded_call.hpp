#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

namespace trellis::testing {

// Runs `work` on a thread of its own and answers what it returns. A fault must fail the test, not hang it
// until ctest's timeout; but a call that never returned may still use the test's state, so no later test can
// run safely: the binary ends at once, saying what did not return.
template <class Work>
std::invoke_result_t<Work&> within_bound(std::string_view what, Work work,
                                         std::chrono::seconds bound = std::chrono::seconds{10}) {
    std::packaged_task<std::invoke_result_t<Work&>()> task{std::move(work)};
    auto returned = task.get_future();
    std::thread runner{std::move(task)};
    if (returned.wait_for(bound) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %.*s did not return within %lld s; ending the test binary\n",
                     static_cast<int>(what.size()), what.data(), static_cast<long long>(bound.count()));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    runner.join();
    return returned.get();
}

} // namespace trellis::testing
