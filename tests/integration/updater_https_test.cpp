// The updater over real HTTPS: a local server on 127.0.0.1 with a certificate of its own test CA, which only
// this test trusts.
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/platform/soup_update_fetcher.hpp"
#include "framework/updater/updater.hpp"
#include "integration/https_fixture_server.hpp"
#include "support/temp_directory.hpp"
#include "unit/framework/updater_fixtures.hpp"

namespace {

using trellis::testing::test_updater_settings;
using trellis::testing::update_manifest;
using trellis::testing::updater_fixture;

// Holds the test CA (ca.pem) and the server's certificate and key.
const std::filesystem::path tls_fixtures = std::filesystem::path{TRELLIS_UPDATER_FIXTURES} / "tls";

// The server starts during member initialization, before `SetUp` creates served/ and writes
// package.bin. A failed start shows up as port 0 in `SetUp`.
class UpdaterOverHttps : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(served);
        std::ofstream{served / "package.bin", std::ios::binary} << updater_fixture("package.bin");
        std::ofstream{installed} << "old executable";
        ASSERT_GT(server.port(), 0) << "the fixture server did not start";
    }

    // Rewrites latest.json for each case. When `size` is given, it goes into the manifest as the
    // package size.
    void serve_manifest(const std::string& package_url, std::optional<std::uint64_t> size = std::nullopt) {
        std::ofstream{served / "latest.json"}
            << update_manifest("2.4.0", package_url, updater_fixture("package.bin.minisig"), size).dump();
    }

    // The installed version "2.3.21" is older than the manifest's "2.4.0", so a successful check
    // finds an offer.
    trellis::Updater updater_for(std::shared_ptr<trellis::UpdateFetcher> fetcher) {
        return trellis::Updater{
            *trellis::read_updater_settings(test_updater_settings(server.url("/latest.json"))),
            std::move(fetcher), installed, "2.3.21"};
    }

    std::string installed_content() const {
        std::ifstream in{installed};
        return std::string{std::istreambuf_iterator<char>{in}, {}};
    }

    trellis::testing::TempDirectory directory;
    std::filesystem::path served = directory.path() / "served";
    std::filesystem::path installed = directory.path() / "varnu";
    trellis::testing::HttpsFixtureServer server{served, tls_fixtures};
    std::shared_ptr<trellis::UpdateFetcher> trusting_fetcher =
        std::make_shared<trellis::platform::SoupUpdateFetcher>(
            trellis::platform::SoupUpdateFetcher::Options{.trusted_ca_file = tls_fixtures / "ca.pem"});
};

TEST_F(UpdaterOverHttps, ChecksDownloadsAndInstallsASignedPackage) {
    serve_manifest(server.url("/package.bin"));
    auto updater = updater_for(trusting_fetcher);
    // The outer expected carries a fetch error. The inner optional is empty when there is no newer
    // version.
    const auto offer = updater.check();
    ASSERT_TRUE(offer.has_value()) << offer.error();
    ASSERT_TRUE(offer->has_value());
    // Downloads with an empty progress callback. Installing must then replace the installed file's
    // content with the package.
    ASSERT_TRUE(updater.download({}).has_value());
    ASSERT_TRUE(updater.install().has_value());
    EXPECT_EQ(installed_content(), updater_fixture("package.bin"));
}

TEST_F(UpdaterOverHttps, RefusesUntrustedCertificatesWrongHostsRedirectsToHttpAndCutDownloads) {
    serve_manifest(server.url("/package.bin"));
    // A fetcher with default options does not trust the test CA, so the TLS handshake is rejected.
    auto untrusting = updater_for(std::make_shared<trellis::platform::SoupUpdateFetcher>());
    const auto untrusted = untrusting.check();
    ASSERT_FALSE(untrusted.has_value());
    EXPECT_THAT(untrusted.error(), ::testing::StartsWith("cannot fetch " + server.url("/latest.json") +
                                                         ": Unacceptable TLS certificate"));

    trellis::platform::SoupUpdateFetcher fetcher{{.trusted_ca_file = tls_fixtures / "ca.pem"}};
    // Even with the CA trusted, "localhost" is refused with a TLS certificate error.
    const auto wrong_host = fetcher.fetch_text(server.url("/latest.json", "localhost"), 1024);
    ASSERT_FALSE(wrong_host.has_value());
    EXPECT_THAT(wrong_host.error(),
                ::testing::StartsWith("cannot fetch " + server.url("/latest.json", "localhost") +
                                      ": Unacceptable TLS certificate"));

    // A redirect from https to plain http is refused, while a relative redirect on the same server
    // is followed.
    const auto to_http = fetcher.fetch_text(
        server.url("/redirect?to=http://127.0.0.1:" + std::to_string(server.port()) + "/latest.json"), 1024);
    ASSERT_FALSE(to_http.has_value());
    EXPECT_EQ(to_http.error(), "refusing to fetch http://127.0.0.1:" + std::to_string(server.port()) +
                                   "/latest.json: only https is allowed");
    EXPECT_TRUE(fetcher.fetch_text(server.url("/redirect?to=/latest.json"), 1024).has_value());
    // With a 10-byte limit, the manifest is larger than allowed, so the fetch fails.
    EXPECT_EQ(fetcher.fetch_text(server.url("/latest.json"), 10),
              std::unexpected{server.url("/latest.json") + " answered more than 10 bytes"});
    EXPECT_EQ(fetcher.fetch_text(server.url("/missing.json"), 1024),
              std::unexpected{server.url("/missing.json") + " answered HTTP 404 File not found"});

    // This path delivers 24 of the package's 48 bytes. `install` then has nothing verified to
    // install, and the old executable stays.
    serve_manifest(server.url("/truncated/package.bin"));
    auto updater = updater_for(trusting_fetcher);
    ASSERT_TRUE(updater.check().has_value());
    const auto cut = updater.download({});
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error(), "the download is incomplete: received 24 of 48 bytes");
    EXPECT_EQ(updater.install(),
              std::unexpected{std::string{"no verified update to install: download it first"}});
    EXPECT_EQ(installed_content(), "old executable");
}

TEST_F(UpdaterOverHttps, StopsAnEndlessChunkedDownloadAtTheManifestSize) {
    // The server streams 400000000 chunked bytes, but the manifest gives the package's 48 bytes.
    // The download must stop at that size.
    serve_manifest(server.url("/chunked?bytes=400000000"), updater_fixture("package.bin").size());
    auto updater = updater_for(trusting_fetcher);
    ASSERT_TRUE(updater.check().has_value());
    std::uint64_t most_written = 0;
    const auto downloaded = updater.download([&](const trellis::DownloadProgress& progress) {
        most_written = std::max(most_written, progress.downloaded);
    });
    ASSERT_FALSE(downloaded.has_value());
    EXPECT_EQ(downloaded.error(), "the download is larger than the manifest's package size of 48 bytes");
    // Progress must never report more than the manifest's 48 bytes.
    EXPECT_LE(most_written, 48U);
    EXPECT_EQ(installed_content(), "old executable");
    // Only varnu and served/ remain, so the failed download left no partial file in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator{directory.path()}, {}), 2)
        << "varnu and served/";
}

} // namespace
