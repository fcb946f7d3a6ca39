// Ending the application while long work runs on the worker pool.
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

#include "framework/platform/soup_update_fetcher.hpp"
#include "framework/runtime/builder.hpp"
#include "framework/updater/updater_extension.hpp"
#include "integration/https_fixture_server.hpp"
#include "local_http_server.hpp"
#include "support/temp_directory.hpp"
#include "test_application.hpp"
#include "unit/framework/updater_fixtures.hpp"

namespace trellis {
namespace {

using Clock = std::chrono::steady_clock;

// The page fixtures come from a build-time path, and the TLS fixtures sit in the updater fixtures'
// tls directory.
const std::filesystem::path pages = TRELLIS_BRIDGE_FIXTURES;
const std::filesystem::path tls_fixtures = std::filesystem::path{TRELLIS_UPDATER_FIXTURES} / "tls";

TEST(ExitDuringWork, AnExitDuringAStalledUpdateDownloadEndsTheApplicationWithinASecond) {
    testing::TempDirectory directory;
    const auto served = directory.path() / "served";
    const auto installed = directory.path() / "varnu";
    std::filesystem::create_directory(served);
    std::ofstream{installed} << "old executable";
    const auto package = testing::updater_fixture("package.bin");
    std::ofstream{served / "package.bin", std::ios::binary} << package;
    testing::HttpsFixtureServer update_server{served, tls_fixtures};
    ASSERT_GT(update_server.port(), 0) << "the update server did not start";
    // The manifest offers version 2.4.0 with the package URL under /stalled/, the download the
    // test's name calls stalled. The size given is the real package's size.
    std::ofstream{served / "latest.json"}
        << testing::update_manifest("2.4.0", update_server.url("/stalled/package.bin"),
                                    testing::updater_fixture("package.bin.minisig"), package.size())
               .dump();
    testing::LocalHttpServer page_server{pages};

    auto context = testing::context_served_from(page_server.origin());
    auto main = context.config.app.windows.front();
    // Only the main window is kept, and it loads update_exit.html.
    main.url = FrontendPath{"/update_exit.html"};
    context.config.app.windows = {main};
    context.config.facilities["updater"] = testing::test_updater_settings(update_server.url("/latest.json"));

    std::optional<Clock::time_point> exit_requested;
    nlohmann::json report;
    Builder builder;
    // Only "exit_now" and "report" are handled here. Both resolve with null and then ask for exit
    // code 0, and any other command returns false. "exit_now" records when exit was asked for, and
    // "report" keeps its arguments for the failure message.
    builder
        .extension(make_updater_extension(
            std::make_shared<platform::SoupUpdateFetcher>(
                platform::SoupUpdateFetcher::Options{.trusted_ca_file = tls_fixtures / "ca.pem"}),
            installed))
        .invoke_handler([&](InvokeCall& call) {
            if (call.command() == "exit_now") {
                exit_requested = Clock::now();
            } else if (call.command() == "report") {
                report = std::get<nlohmann::json>(call.args());
            } else {
                return false;
            }
            std::move(call).resolve(nullptr);
            call.app().request_exit(0);
            return true;
        });
    // The 30 s give-up would end the run with code 3, so code 0 means the page itself asked to
    // exit.
    const int exit_code = testing::run_test_application(std::move(context), std::move(builder).parts(),
                                                        std::chrono::seconds{30});
    const auto ended = Clock::now();

    ASSERT_EQ(exit_code, 0) << "the page did not ask to exit in time";
    ASSERT_TRUE(exit_requested.has_value()) << report.dump();
    // Time from the exit request to the end of the run, recorded as the test property exit_ms. It
    // must stay under 1000 ms even with the download stalled.
    const auto exit_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(ended - *exit_requested).count();
    RecordProperty("exit_ms", static_cast<int>(exit_ms));
    EXPECT_LT(exit_ms, 1000);
}

} // namespace
} // namespace trellis
