// The shell's application is released when it exits, and on the main thread.
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <glib.h>

#include "framework/runtime/installed_executable.hpp"
#include "lib/run.hpp"
#include "local_http_server.hpp"
#include "test_application.hpp"

namespace varnu {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path pages = TRELLIS_BRIDGE_FIXTURES;

// Kept in the application's state: its destructor reports the thread the application was released on.
class Sentinel {
public:
    explicit Sentinel(std::shared_ptr<std::promise<std::thread::id>> released)
        : m_released{std::move(released)} {}
    ~Sentinel() { m_released->set_value(std::this_thread::get_id()); }

    Sentinel(const Sentinel&) = delete;
    Sentinel& operator=(const Sentinel&) = delete;

private:
    std::shared_ptr<std::promise<std::thread::id>> m_released;
};

// Runs the shell's parts (link guard, diagnostics and all) until the setup hook has asked it to exit. The
// hook registers the sentinel and hands a copy of the application's handle to `keep`.
class ShellRelease : public ::testing::Test {
protected:
    int run_shell_until_exit(std::optional<trellis::AppHandle>* keep = nullptr) {
        auto parts = shell_parts({"varnu"}, trellis::installed_executable());
        parts.setup = [this, keep, setup = std::move(parts.setup)](const trellis::AppHandle& app) {
            setup(app);
            app.manage(std::make_shared<Sentinel>(m_released));
            if (keep != nullptr) {
                keep->emplace(app);
            }
            app.request_exit(0);
        };
        const auto began = std::chrono::steady_clock::now();
        const int exit_code = trellis::testing::run_test_application(
            trellis::testing::context_served_from(m_pages.origin()), std::move(parts), 20s);
        m_run_time = std::chrono::steady_clock::now() - began;
        return exit_code;
    }

    // The thread the application was released on, or nothing when it has not been within `limit`.
    std::optional<std::thread::id> released_on(std::chrono::milliseconds limit = 0ms) {
        if (m_release.wait_for(limit) != std::future_status::ready) {
            return std::nullopt;
        }
        return m_release.get();
    }

    trellis::testing::LocalHttpServer m_pages{pages};
    std::shared_ptr<std::promise<std::thread::id>> m_released =
        std::make_shared<std::promise<std::thread::id>>();
    std::shared_future<std::thread::id> m_release = m_released->get_future().share();
    std::chrono::steady_clock::duration m_run_time{};
};

TEST_F(ShellRelease, TheApplicationIsReleasedOnTheMainThreadAsItExits) {
    ASSERT_EQ(run_shell_until_exit(), 0);
    EXPECT_EQ(released_on(), std::this_thread::get_id());
    // The heartbeat watchdog, between two checks 30 s apart, is stopped rather than waited for.
    EXPECT_LT(m_run_time, 15s);
}

TEST_F(ShellRelease, AThreadHoldingTheApplicationPastItsExitLeavesItsReleaseToTheMainThread) {
    std::optional<trellis::AppHandle> kept;
    ASSERT_EQ(run_shell_until_exit(&kept), 0);
    ASSERT_TRUE(kept);
    // As a capture thread that did not stop in time lets go late.
    std::thread{[last = std::move(kept)]() mutable { last.reset(); }}.join();
    kept.reset();
    EXPECT_EQ(released_on(), std::nullopt) << "released on the thread that let go";

    for (int round = 0; round < 100 && !released_on(); ++round) {
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_EQ(released_on(), std::this_thread::get_id());
}

} // namespace
} // namespace varnu
