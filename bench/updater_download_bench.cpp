// Memory and disk that an update download costs when the server sends far more than the package: a chunked
// body of zeros (no length announced) from the local HTTPS fixture server. Each scenario runs in a child
// process of its own, so that its peak resident set is its own:
//   reference          the fetcher alone, with a sink that keeps nothing
//   prehashed          the updater, manifest without "size", prehashed signature
//   legacy             the updater, manifest without "size", signature in the older whole-file form
//   prehashed + size   the updater, manifest giving the signed package's size
// Usage: updater_download_bench [megabytes (400)] [rounds (5)]. Prints the medians.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "figures.hpp"
#include "framework/platform/soup_update_fetcher.hpp"
#include "framework/updater/updater.hpp"
#include "integration/https_fixture_server.hpp"
#include "support/temp_directory.hpp"
#include "unit/framework/updater_fixtures.hpp"

namespace {

using varnu::bench::median;
using varnu::bench::own_status_kib;

using trellis::testing::updater_fixture;

// The same folder gives the fixture server its TLS files and each fetcher its trusted CA file,
// ca.pem.
const std::filesystem::path tls_fixtures = std::filesystem::path{TRELLIS_UPDATER_FIXTURES} / "tls";

// Plain data only, with the outcome in a fixed array rather than a std::string, because measure
// copies the struct byte for byte through a pipe from the child process.
struct Figures {
    std::uint64_t rss_growth_kib = 0;
    std::uint64_t peak_temp_bytes = 0;
    // Entries left in the download folder besides the installed file.
    std::uint64_t files_left = 0;
    char outcome[160] = {};
};

// Bytes in `folder` other than the installed file: the package being written.
std::uint64_t temp_bytes(const std::filesystem::path& folder, const std::filesystem::path& installed) {
    std::uint64_t total = 0;
    // One error code serves the iteration and every size query, so a folder that cannot be read
    // yields 0 instead of throwing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator{folder, error}) {
        if (entry.path() != installed) {
            total += entry.file_size(error);
        }
    }
    return total;
}

// Accepts every chunk and keeps nothing, so the reference scenario shows what the fetcher alone
// costs.
class DiscardingSink final : public trellis::DownloadSink {
public:
    std::expected<void, std::string> started(std::optional<std::uint64_t> /*content_length*/) override {
        return {};
    }
    std::expected<void, std::string> received(std::string_view /*bytes*/) override { return {}; }
};

enum class Scenario { reference, prehashed, legacy, prehashed_with_size };

// This order is both the order of runs within each round and the order of the printed lines.
const std::vector<std::pair<Scenario, std::string>> scenarios{
    {Scenario::reference, "reference: fetcher alone"},
    {Scenario::prehashed, "prehashed"},
    {Scenario::legacy, "legacy"},
    {Scenario::prehashed_with_size, "prehashed + size"},
};

// The legacy scenario takes the older signature file. Only the sized scenario announces a size,
// and that is the real package's size, far below what the chunked body sends.
std::string manifest(const std::string& package_url, Scenario scenario) {
    const auto signature =
        updater_fixture(scenario == Scenario::legacy ? "package.bin.legacy.minisig" : "package.bin.minisig");
    std::optional<std::uint64_t> size;
    if (scenario == Scenario::prehashed_with_size) {
        size = updater_fixture("package.bin").size();
    }
    return trellis::testing::update_manifest("2.4.0", package_url, signature, size).dump();
}

void run_scenario(Scenario scenario, const trellis::testing::HttpsFixtureServer& server,
                  const std::filesystem::path& served, std::uint64_t bytes, Figures& figures) {
    const trellis::testing::TempDirectory directory;
    const auto installed = directory.path() / "varnu";
    std::ofstream{installed} << "old executable";
    const auto package_url = server.url("/chunked?bytes=" + std::to_string(bytes));
    // The manifest is rewritten for each run, so every scenario reads its own variant at
    // /latest.json.
    std::ofstream{served / "latest.json"} << manifest(package_url, scenario);
    auto fetcher = std::make_shared<trellis::platform::SoupUpdateFetcher>(
        trellis::platform::SoupUpdateFetcher::Options{.trusted_ca_file = tls_fixtures / "ca.pem"});

    std::ofstream{"/proc/self/clear_refs"} << "5"; // restarts the peak resident set from here
    // Read after the reset, so VmHWM minus this value is the growth during the download alone. For
    // example, 20000 KiB before and a 25120 KiB peak give 5120 KiB.
    const auto rss_before = own_status_kib("VmRSS");
    std::string outcome;
    if (scenario == Scenario::reference) {
        DiscardingSink sink;
        const auto done = fetcher->download(package_url, sink);
        outcome = done ? "downloaded" : done.error();
    } else {
        const auto settings = trellis::testing::test_updater_settings(server.url("/latest.json"));
        trellis::Updater updater{*trellis::read_updater_settings(settings), fetcher, installed, "2.3.21"};
        const auto offer = updater.check();
        if (!offer) {
            outcome = "check: " + offer.error();
        } else {
            // Sampled at every progress report, so the peak covers the package as it grows on
            // disk.
            const auto done = updater.download([&](const trellis::DownloadProgress& /*progress*/) {
                figures.peak_temp_bytes =
                    std::max(figures.peak_temp_bytes, temp_bytes(directory.path(), installed));
            });
            // Sampled once more after the download returns, in case no progress report came.
            figures.peak_temp_bytes =
                std::max(figures.peak_temp_bytes, temp_bytes(directory.path(), installed));
            outcome = done ? "downloaded" : "download: " + done.error();
        }
    }
    figures.rss_growth_kib = own_status_kib("VmHWM") - rss_before;
    // Minus one for the installed file, so a folder holding only that file gives 0.
    figures.files_left = static_cast<std::uint64_t>(
        std::distance(std::filesystem::directory_iterator{directory.path()}, {}) - 1);
    // Cut to 159 characters plus the terminating NUL, to fit the fixed array.
    std::snprintf(figures.outcome, sizeof figures.outcome, "%s", outcome.c_str());
}

// In a child process, whose figures come back through a pipe.
Figures measure(Scenario scenario, const trellis::testing::HttpsFixtureServer& server,
                const std::filesystem::path& served, std::uint64_t bytes) {
    // If the pipe cannot be made, zeroed figures with an empty outcome come back.
    int pipe_ends[2];
    Figures figures;
    if (::pipe(pipe_ends) != 0) {
        return figures;
    }
    const pid_t child = ::fork();
    // The child fills its own copy of figures and sends it raw. Both sides run the same binary, so
    // the layout matches.
    if (child == 0) {
        ::close(pipe_ends[0]);
        run_scenario(scenario, server, served, bytes, figures);
        const auto written = ::write(pipe_ends[1], &figures, sizeof figures);
        ::_exit(written == sizeof figures ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    // A short read, such as from a child that died mid-run, marks the outcome. The numeric fields
    // may then hold partial data.
    if (::read(pipe_ends[0], &figures, sizeof figures) != sizeof figures) {
        std::snprintf(figures.outcome, sizeof figures.outcome, "the scenario's process failed");
    }
    ::close(pipe_ends[0]);
    ::waitpid(child, nullptr, 0);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    // Decimal megabytes: the default of 400 requests a 400,000,000-byte body.
    const std::uint64_t megabytes = argc > 1 ? std::stoull(argv[1]) : 400;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;
    const trellis::testing::TempDirectory root;
    const auto served = root.path() / "served";
    std::filesystem::create_directory(served);
    const trellis::testing::HttpsFixtureServer server{served, tls_fixtures};
    // A port of 0 is the sign that the server did not start.
    if (server.port() == 0) {
        std::fprintf(stderr, "the fixture server did not start\n");
        return 1;
    }

    std::map<Scenario, std::vector<Figures>> results;
    // Each round runs all four scenarios in turn, spreading any drift across every scenario alike.
    for (int round = 0; round < rounds; ++round) {
        for (const auto& [scenario, name] : scenarios) {
            results[scenario].push_back(measure(scenario, server, served, megabytes * 1000 * 1000));
        }
    }

    std::printf("%llu MB chunked body, medians of %d rounds\n", static_cast<unsigned long long>(megabytes),
                rounds);
    std::printf("%-26s %13s %15s %10s  %s\n", "scenario", "RSS growth MB", "peak temp bytes", "files left",
                "outcome");
    for (const auto& [scenario, name] : scenarios) {
        const auto& figures = results[scenario];
        // Takes a pointer to a Figures member and returns the median of that member over all
        // rounds.
        const auto pick = [&](auto member) {
            std::vector<std::uint64_t> values;
            for (const auto& one : figures) {
                values.push_back(one.*member);
            }
            return median(values);
        };
        // KiB are turned into decimal MB: 5120 KiB times 1024 divided by 1e6 is 5.2 MB. The
        // outcome shown is from the last round only.
        std::printf("%-26s %13.1f %15llu %10llu  %s\n", name.c_str(),
                    static_cast<double>(pick(&Figures::rss_growth_kib)) * 1024 / 1e6,
                    static_cast<unsigned long long>(pick(&Figures::peak_temp_bytes)),
                    static_cast<unsigned long long>(pick(&Figures::files_left)), figures.back().outcome);
    }
    return 0;
}
