#pragma once

#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

#include "audio_capture/loopback_stream.hpp"
#include "framework/runtime/error_line.hpp"

namespace varnu::audio_capture {

// What the capture needs of the platform. Tests put fakes here; the defaults are the real thing except
// the opener, which the platform's stream provides.
struct CaptureServices {
    LoopbackOpener open_loopback;

    // The loop's pauses between failed passes.
    std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds time) {
        std::this_thread::sleep_for(time);
    };

    // The clock that the loop's waits are measured by.
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };

    // One standard error line.
    std::function<void(std::string_view)> write_line = trellis::write_error_line;

    // Creates the capture thread; throws std::system_error when the system refuses.
    std::function<std::thread(std::move_only_function<void()>)> launch_thread =
        [](std::move_only_function<void()> body) { return std::thread{std::move(body)}; };
};

} // namespace varnu::audio_capture
