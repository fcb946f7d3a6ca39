// The image facility's cost to the UI thread and to memory for hostile and large pictures: a PNG claiming
// 20000 × 20000 (its rows all present), a small JPEG claiming 65000 × 65000, a valid 4096 × 4096 PNG, and the
// pixels of a 4096 × 4096 image. Each case runs in a child process of its own, with a real worker thread and
// a UI loop on the main thread; the answer goes through a responder that does what the bridge's does (JSON
// answers encoded into the answer body, which is copied into the engine's buffer on the UI thread).
//
// The last case shows what a bridge that carries byte answers would cost.
//
// Prints, per case, the median of the rounds: the longest the UI thread was blocked (by the command and by
// what was posted to it), the peak growth of the resident memory, and the answer. Run it on a Release build:
//     image_bench [rounds]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "figures.hpp"
#include "framework/bridge/bridge_protocol.hpp"
#include "framework/facilities/image_extension.hpp"
#include "framework/image_codecs/image_decoding.hpp"
#include "framework/runtime/worker_pool.hpp"
#include "support/fake_app_runtime.hpp"
#include "support/image_encoding.hpp"

namespace {

using varnu::bench::median;
using varnu::bench::own_status_kib;

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// The main thread as the UI thread: runs what other threads post, one task at a time.
class UiLoop {
public:
    void post(std::move_only_function<void()> task) {
        std::scoped_lock lock{m_mutex};
        m_tasks.push_back(std::move(task));
        m_wake.notify_one();
    }

    // Runs posted tasks until `done`; answers the longest a task kept the thread.
    Clock::duration run_until(const std::function<bool()>& done) {
        Clock::duration longest{};
        while (!done()) {
            std::unique_lock lock{m_mutex};
            m_wake.wait_for(lock, std::chrono::milliseconds{5}, [this] { return !m_tasks.empty(); });
            if (m_tasks.empty()) {
                continue;
            }
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            const auto start = Clock::now();
            task();
            longest = std::max(longest, Clock::now() - start);
        }
        return longest;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::move_only_function<void()>> m_tasks;
};

// An application whose spawned tasks run on a real worker pool.
class WorkerRuntime final : public trellis::testing::FakeAppRuntime {
public:
    void spawn(std::move_only_function<void()> task) override { m_workers.post(std::move(task)); }

private:
    trellis::WorkerPool m_workers{4};
};

// What the bridge's responder does with an answer. It carries JSON only, as the bridge once did,
// unless told that it carries bytes as they are.
class BridgeLikeResponder final : public trellis::Responder {
public:
    BridgeLikeResponder(UiLoop& ui, std::atomic<bool>& answered, std::string& answer, bool carries_bytes)
        : m_ui{ui}, m_answered{answered}, m_answer{answer}, m_carries_bytes{carries_bytes} {}

    void resolve(nlohmann::json value) override { send(trellis::bridge::encode_success(value)); }
    void resolve(trellis::JsonText value) override { send(trellis::bridge::encode_success_text(value.text)); }
    void resolve(trellis::Bytes value) override {
        if (!m_carries_bytes) {
            Responder::resolve(std::move(value));
            return;
        }
        send(trellis::bridge::encode_success_bytes(std::move(value)));
    }
    void reject(std::string error) override { send(trellis::bridge::encode_failure(error)); }

private:
    void send(trellis::bridge::EncodedAnswer body) {
        m_ui.post([body = std::move(body), &answered = m_answered, &answer = m_answer] {
            const std::string engine_buffer = body.joined(); // the engine reads the whole body
            answer = engine_buffer.substr(0, 72) + (engine_buffer.size() > 72 ? "… " : " ") + "(" +
                     std::to_string(engine_buffer.size()) + " bytes)";
            answered = true;
        });
    }

    UiLoop& m_ui;
    std::atomic<bool>& m_answered;
    std::string& m_answer;
    bool m_carries_bytes;
};

// A PNG of `width` × `height` whose rows are all there (zero bytes, so the file stays small).
Bytes claimed_png(std::uint32_t width, std::uint32_t height) {
    auto header = trellis::testing::encode_png(width, height, {});
    const auto end_of_ihdr = 8 + 25;
    Bytes png(header.begin(), header.begin() + end_of_ihdr);
    z_stream stream{};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    const Bytes row(std::size_t{width} * 4 + 1, 0);
    Bytes compressed;
    Bytes buffer(1 << 20);
    for (std::uint32_t y = 0; y < height; ++y) {
        stream.next_in = const_cast<Bytef*>(row.data());
        stream.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            compressed.insert(compressed.end(), buffer.data(), stream.next_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    trellis::testing::append_png_chunk(png, "IDAT", compressed);
    trellis::testing::append_png_chunk(png, "IEND", {});
    return png;
}

// A small baseline JPEG whose frame header claims `width` × `height`.
Bytes claimed_jpeg(std::uint16_t width, std::uint16_t height) {
    auto jpeg = trellis::testing::encode_jpeg(16, 16, Bytes(16 * 16 * 3, 128), false);
    for (std::size_t at = 2; at + 9 < jpeg.size(); ++at) {
        if (jpeg[at] == 0xff && jpeg[at + 1] == 0xc0) {
            jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[at + 6] = static_cast<std::uint8_t>(height);
            jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[at + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    }
    return jpeg;
}

// The pixels of a 4096 × 4096 image.
Bytes rgba_4k() {
    Bytes pixels(std::size_t{4096} * 4096 * 4);
    for (std::size_t index = 0; index < pixels.size(); ++index) {
        pixels[index] = static_cast<std::uint8_t>(index * 31 / 7);
    }
    return pixels;
}

std::unique_ptr<trellis::Extension> make_facility(std::shared_ptr<trellis::ResourceTable> resources,
                                                  UiLoop& ui) {
    return trellis::make_image_extension(
        std::move(resources), trellis::decode_image,
        [&ui](std::move_only_function<void()> task) { ui.post(std::move(task)); });
}

struct Case {
    std::string name;
    std::string command;
    Bytes payload;             // from_bytes
    bool describe_a_4k_image;  // rgba of a 4096 × 4096 image made beforehand
    bool bridge_carries_bytes; // the answer travels as bytes, not as JSON
};

struct Figures {
    double stall_ms;
    double growth_mib;
};

// In a child process: the case's figures on stdout's pipe.
Figures run_case(const Case& test, std::string& answer_text) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        UiLoop ui;
        auto runtime = std::make_shared<WorkerRuntime>();
        const trellis::AppHandle app{runtime};
        auto resources = std::make_shared<trellis::ResourceTable>();
        auto facility = make_facility(resources, ui);
        trellis::InvokeArgs args = test.payload;
        if (test.describe_a_4k_image) {
            const auto rid = resources->add("main", std::make_shared<trellis::Image>(4096, 4096, rgba_4k()));
            args = nlohmann::json{{"rid", *rid}};
        }
        std::atomic<bool> answered{false};
        std::string answer;
        trellis::InvokeCall call{
            "plugin:image|" + test.command,
            std::move(args),
            app,
            "main",
            "main",
            std::make_unique<BridgeLikeResponder>(ui, answered, answer, test.bridge_carries_bytes)};
        std::ofstream{"/proc/self/clear_refs"} << "5"; // restarts the peak of the resident set
        const auto resident_before = own_status_kib("VmRSS");
        const auto start = Clock::now();
        facility->handle_command(test.command, call);
        const auto in_command = Clock::now() - start;
        const auto longest_task = ui.run_until([&answered] { return answered.load(); });
        const auto peak = own_status_kib("VmHWM");
        const auto stall = std::max(in_command, longest_task);
        const std::string line = std::to_string(std::chrono::duration<double, std::milli>(stall).count()) +
                                 " " + std::to_string(static_cast<double>(peak - resident_before) / 1024.0) +
                                 " " + answer + "\n";
        (void)!write(pipe_ends[1], line.data(), line.size());
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    waitpid(child, nullptr, 0);
    Figures figures{};
    std::size_t used = 0;
    figures.stall_ms = std::stod(output, &used);
    output = output.substr(used);
    figures.growth_mib = std::stod(output, &used);
    answer_text = output.substr(used + 1, output.find('\n', used + 1) - used - 1);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::vector<Case> cases{
        {"PNG claiming 20000 x 20000", "from_bytes", claimed_png(20000, 20000), false, false},
        {"JPEG claiming 65000 x 65000", "from_bytes", claimed_jpeg(65000, 65000), false, false},
        {"valid PNG 4096 x 4096", "from_bytes", trellis::testing::encode_png(4096, 4096, rgba_4k()), false,
         false},
        {"rgba 4096 x 4096, JSON bridge", "rgba", {}, true, false},
        {"rgba 4096 x 4096, bytes bridge", "rgba", {}, true, true},
    };
    std::printf("%-30s %10s %16s %16s  %s\n", "case", "input", "UI stall (ms)", "RSS growth (MiB)", "answer");
    for (const auto& test : cases) {
        std::vector<double> stalls;
        std::vector<double> growths;
        std::string answer;
        for (int round = 0; round < rounds; ++round) {
            const auto figures = run_case(test, answer);
            stalls.push_back(figures.stall_ms);
            growths.push_back(figures.growth_mib);
        }
        std::printf("%-30s %10zu %16.1f %16.1f  %s\n", test.name.c_str(), test.payload.size(), median(stalls),
                    median(growths), answer.c_str());
    }
    return 0;
}
