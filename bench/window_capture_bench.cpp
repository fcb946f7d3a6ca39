// The capture_meeting_window command as the dispatcher runs it (capture, then the JSON answer) beside
// ImageMagick's `import -window ID png:-` of the same window, on a 1920 × 1080 and a 3840 × 2160 stand-in
// window showing a shared-screen-like scene ("smooth", compresses well) and random noise (the worst case).
// The command runs twice: once keeping its buffers between captures, as the shell does, and once with fresh
// ones each time. Each line is the median of alternating rounds. Runs on an X server of its own (3840 × 2160,
// depth 24, openbox), so run it inside scripts/desktop-session (for the environment) on a Release build:
//   scripts/desktop-session build-release/bench/window_capture_bench [ROUNDS]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "figures.hpp"
#include "integration/window_capture/private_display.hpp"
#include "integration/window_capture/stand_in_app.hpp"
#include "window_capture/capture_result.hpp"
#include "window_capture/x11_capture.hpp"

namespace {

using varnu::bench::median;

using namespace varnu::window_capture;
using Clock = std::chrono::steady_clock;

struct Scene {
    const char* name;
    unsigned int width;
    unsigned int height;
    const char* picture;
};

double milliseconds_of(const std::function<bool()>& run) {
    const auto start = Clock::now();
    if (!run()) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The command's whole work as the dispatcher does it: the capture and its JSON answer.
bool answer(std::expected<CaptureResult, std::string> result) {
    if (!result) {
        std::fprintf(stderr, "capture failed: %s\n", result.error().c_str());
        return false;
    }
    return !capture_result_to_json(*result).empty();
}

bool import_window(unsigned long window) {
    const std::string command = "import -window " + std::to_string(window) + " png:-";
    const std::unique_ptr<FILE, decltype(&pclose)> pipe{popen(command.c_str(), "r"), &pclose};
    std::array<char, 65536> buffer{};
    std::size_t total = 0;
    while (const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        total += read;
    }
    return total > 0;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    const auto display = varnu::testing::PrivateDisplay::start(24, 3904, 2240);
    const std::array<Scene, 4> scenes{{{"smooth 1080p", 1920, 1080, "--busy"},
                                       {"noise 1080p", 1920, 1080, "--noise"},
                                       {"smooth 4K", 3840, 2160, "--busy"},
                                       {"noise 4K", 3840, 2160, "--noise"}}};

    std::printf("%-13s %14s %14s %12s %16s %16s\n", "scene", "command (ms)", "import (ms)", "import/cmd",
                "uncached (ms)", "import/uncached");
    for (const Scene& scene : scenes) {
        const auto stand_in = varnu::testing::StandInApp::start(scene.width, scene.height, {scene.picture});
        const unsigned long window = stand_in->window();
        MeetingWindowCapture command;
        const auto cached = [&] { return answer(command.capture()); };
        const auto uncached = [&] { return answer(capture_meeting_window()); };
        const auto reference = [&] { return import_window(window); };
        milliseconds_of(cached); // the first capture fills the cache
        milliseconds_of(reference);

        std::vector<double> cached_ms;
        std::vector<double> uncached_ms;
        std::vector<double> import_ms;
        for (int round = 0; round < rounds; ++round) {
            cached_ms.push_back(milliseconds_of(cached));
            import_ms.push_back(milliseconds_of(reference));
            uncached_ms.push_back(milliseconds_of(uncached));
        }
        const double command_median = median(cached_ms);
        const double import_median = median(import_ms);
        const double uncached_median = median(uncached_ms);
        std::printf("%-13s %14.1f %14.1f %12.2f %16.1f %16.2f\n", scene.name, command_median, import_median,
                    import_median / command_median, uncached_median, import_median / uncached_median);
        std::fflush(stdout);
    }
    return 0;
}
