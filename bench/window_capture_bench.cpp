// Meeting window capture of a 1920 × 1080 stand-in window, end to end and stage by stage, beside
// ImageMagick's `import -window ID png:-` of the same window. Needs an X display with a window manager:
//   scripts/desktop-session build/bench/window_capture_bench
#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>

#include "framework/base64.hpp"
#include "integration/window_capture/stand_in_app.hpp"
#include "window_capture/capture_meeting_window.hpp"
#include "window_capture/capture_result.hpp"
#include "window_capture/frame_scaling.hpp"
#include "window_capture/png_encoder.hpp"
#include "window_capture/x11_connection.hpp"
#include "window_capture/x11_frame_grabber.hpp"
#include "window_capture/x11_window_enumerator.hpp"

namespace {

using namespace varnu::window_capture;

std::unique_ptr<x11::X11Connection> connect_or_skip(benchmark::State& state) {
    auto connection = x11::X11Connection::open();
    if (!connection) {
        state.SkipWithError(connection.error().c_str());
        return nullptr;
    }
    return std::move(*connection);
}

// The stand-in's pixels as the capture scales them, for the stages after the grab.
RgbaImage scaled_stand_in(unsigned long window) {
    auto connection = x11::X11Connection::open();
    x11::X11FrameGrabber grabber{**connection};
    const auto frame = grabber.grab_frame(window);
    return frame ? scale_frame_to_rgba((*frame)->view()) : RgbaImage{};
}

void end_to_end(benchmark::State& state) {
    for (auto _ : state) {
        const auto result = capture_meeting_window();
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(result->png.data());
    }
}

void open_connection(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(x11::X11Connection::open());
    }
}

void enumerate(benchmark::State& state) {
    const auto connection = connect_or_skip(state);
    if (!connection) {
        return;
    }
    x11::X11WindowEnumerator enumerator{*connection};
    for (auto _ : state) {
        benchmark::DoNotOptimize(enumerator.enumerate_top_level_windows());
    }
}

void grab(benchmark::State& state, unsigned long window, x11::GrabMethods methods) {
    const auto connection = connect_or_skip(state);
    if (!connection) {
        return;
    }
    x11::X11FrameGrabber grabber{*connection, methods};
    for (auto _ : state) {
        const auto frame = grabber.grab_frame(window);
        if (!frame) {
            state.SkipWithError(capture_failure_message(frame.error()).c_str());
            return;
        }
    }
}

void scale(benchmark::State& state, unsigned long window) {
    const auto connection = connect_or_skip(state);
    if (!connection) {
        return;
    }
    x11::X11FrameGrabber grabber{*connection};
    const auto frame = grabber.grab_frame(window);
    if (!frame) {
        state.SkipWithError(capture_failure_message(frame.error()).c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(scale_frame_to_rgba((*frame)->view()));
    }
}

void non_black(benchmark::State& state, const RgbaImage& image) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(non_black_fraction(image.pixels));
    }
}

void png(benchmark::State& state, const RgbaImage& image) {
    std::size_t size = 0;
    for (auto _ : state) {
        const auto file =
            encode_png(image.pixels, image.width, image.height, static_cast<int>(state.range(0)));
        size = file ? file->size() : 0;
    }
    state.counters["png_kib"] = static_cast<double>(size) / 1024.0;
}

void base64(benchmark::State& state, const RgbaImage& image) {
    const auto file = encode_png(image.pixels, image.width, image.height);
    for (auto _ : state) {
        benchmark::DoNotOptimize(trellis::base64_encode(*file));
    }
}

void import_command(benchmark::State& state, unsigned long window) {
    const std::string command = "import -window " + std::to_string(window) + " png:-";
    for (auto _ : state) {
        const std::unique_ptr<FILE, decltype(&pclose)> pipe{popen(command.c_str(), "r"), &pclose};
        std::array<char, 65536> buffer{};
        std::size_t total = 0;
        while (const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
            total += read;
        }
        if (total == 0) {
            state.SkipWithError("import wrote nothing");
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const auto stand_in = varnu::testing::StandInApp::start(1920, 1080, {"--busy"});
    const unsigned long window = stand_in->window();
    const RgbaImage image = scaled_stand_in(window);

    benchmark::RegisterBenchmark("capture_meeting_window/end_to_end", end_to_end)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("import_window_png", import_command, window)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stage/open_connection", open_connection)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stage/enumerate", enumerate)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stage/grab/composite_shm", grab, window, x11::GrabMethods{true, true})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stage/grab/composite_getimage", grab, window, x11::GrabMethods{true, false})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stage/scale", scale, window)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stage/non_black", non_black, image)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stage/png", png, image)
        ->ArgName("level")
        ->Args({0})
        ->Args({1})
        ->Args({2})
        ->Args({3})
        ->Args({6})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stage/base64", base64, image)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
