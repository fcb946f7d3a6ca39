#include "audio_capture/capture_start.hpp"

#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "audio_capture/capture_flags.hpp"
#include "audio_capture/capture_loop.hpp"

namespace varnu::audio_capture {

void loopback_thread_main(trellis::AppHandle app, ReadinessSender ready, CaptureServices services) {
    // The loop's objects are released by unwinding; a start still waiting sees the channel close. The line
    // says why the blocks stopped.
    try {
        run_loopback_capture(std::move(app), ready, services);
    } catch (const std::exception& error) {
        services.write_line(std::string{capture_failed_prefix} + error.what());
    } catch (...) {
        services.write_line(std::string{capture_failed_prefix} + "unknown error");
    }
    release_loopback();
}

std::expected<void, std::string> start_loopback_capture(trellis::AppHandle app,
                                                        const CaptureServices& services) {
    if (!claim_loopback()) {
        return std::unexpected{std::string{already_running_error}};
    }

    auto [sender, receiver] = make_readiness_channel();
    std::thread thread;
    try {
        thread =
            services.launch_thread([app = std::move(app), sender = std::move(sender), services]() mutable {
                loopback_thread_main(std::move(app), std::move(sender), std::move(services));
            });
    } catch (...) {
        // No thread exists (the system refused one): the claim is ours to give back.
        release_loopback();
        return std::unexpected{std::string{exited_before_start_error}};
    }

    const auto report = receiver.wait();
    if (report && report->has_value()) {
        thread.detach();
        return {};
    }
    // The thread ends right after a failed opening; joining it means LOOPBACK_RUNNING is already clear
    // when the caller hears of the failure, and no late clearing can hit a newer capture.
    thread.join();
    return std::unexpected{report ? report->error() : std::string{exited_before_start_error}};
}

} // namespace varnu::audio_capture
