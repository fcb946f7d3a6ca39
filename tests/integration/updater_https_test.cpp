// The updater over real HTTPS: a local server on 127.0.0.1 with a certificate of its own test CA, which only
// this test trusts.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/platform/soup_update_fetcher.hpp"
#include "framework/updater/updater.hpp"
#include "unit/framework/temp_directory.hpp"
#include "unit/framework/updater_fixtures.hpp"

namespace {

using trellis::testing::base64_of;
using trellis::testing::updater_fixture;

const std::filesystem::path tls_fixtures = std::filesystem::path{TRELLIS_UPDATER_FIXTURES} / "tls";

// The fixture server, stopped when its stdin closes (and killed if it does not go).
class HttpsServer {
public:
    explicit HttpsServer(const std::filesystem::path& folder) {
        int to_server[2];
        int from_server[2];
        if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(to_server[0], STDIN_FILENO);
            ::dup2(from_server[1], STDOUT_FILENO);
            ::close(to_server[1]);
            ::close(from_server[0]);
            const std::string server = HTTPS_FIXTURE_SERVER;
            const std::string certificate = (tls_fixtures / "server.pem").string();
            const std::string key = (tls_fixtures / "server.key").string();
            ::execlp("python3", "python3", server.c_str(), folder.c_str(), certificate.c_str(), key.c_str(),
                     nullptr);
            ::_exit(127);
        }
        ::close(to_server[0]);
        ::close(from_server[1]);
        m_stdin = to_server[1];
        if (FILE* output = ::fdopen(from_server[0], "r")) {
            if (std::fscanf(output, "%d", &m_port) != 1) {
                m_port = 0;
            }
            std::fclose(output);
        }
    }
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;
    ~HttpsServer() {
        if (m_stdin >= 0) {
            ::close(m_stdin);
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    int port() const { return m_port; }
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "https://" + host + ":" + std::to_string(m_port) + path;
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
};

class UpdaterOverHttps : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(served);
        std::ofstream{served / "package.bin", std::ios::binary} << updater_fixture("package.bin");
        std::ofstream{installed} << "old executable";
        ASSERT_GT(server.port(), 0) << "the fixture server did not start";
    }

    void serve_manifest(const std::string& package_url) {
        const nlohmann::json manifest{
            {"version", "2.4.0"},
            {"platforms",
             {{std::string{trellis::update_target()},
               {{"url", package_url}, {"signature", base64_of(updater_fixture("package.bin.minisig"))}}}}}};
        std::ofstream{served / "latest.json"} << manifest.dump();
    }

    trellis::Updater updater_for(std::shared_ptr<trellis::UpdateFetcher> fetcher) {
        const nlohmann::json settings{{"endpoints", {server.url("/latest.json")}},
                                      {"pubkey", base64_of(updater_fixture("test.pub"))}};
        return trellis::Updater{*trellis::read_updater_settings(settings), std::move(fetcher), installed,
                                "2.3.21"};
    }

    std::string installed_content() const {
        std::ifstream in{installed};
        return std::string{std::istreambuf_iterator<char>{in}, {}};
    }

    trellis::testing::TempDirectory directory;
    std::filesystem::path served = directory.path() / "served";
    std::filesystem::path installed = directory.path() / "varnu";
    HttpsServer server{served};
    std::shared_ptr<trellis::UpdateFetcher> trusting_fetcher =
        std::make_shared<trellis::platform::SoupUpdateFetcher>(
            trellis::platform::SoupUpdateFetcher::Options{.trusted_ca_file = tls_fixtures / "ca.pem"});
};

TEST_F(UpdaterOverHttps, ChecksDownloadsAndInstallsASignedPackage) {
    serve_manifest(server.url("/package.bin"));
    auto updater = updater_for(trusting_fetcher);
    const auto offer = updater.check();
    ASSERT_TRUE(offer.has_value()) << offer.error();
    ASSERT_TRUE(offer->has_value());
    ASSERT_TRUE(updater.download({}).has_value());
    ASSERT_TRUE(updater.install().has_value());
    EXPECT_EQ(installed_content(), updater_fixture("package.bin"));
}

TEST_F(UpdaterOverHttps, RefusesUntrustedCertificatesWrongHostsRedirectsToHttpAndCutDownloads) {
    serve_manifest(server.url("/package.bin"));
    auto untrusting = updater_for(std::make_shared<trellis::platform::SoupUpdateFetcher>());
    const auto untrusted = untrusting.check();
    ASSERT_FALSE(untrusted.has_value());
    EXPECT_THAT(untrusted.error(), ::testing::StartsWith("cannot fetch " + server.url("/latest.json") +
                                                         ": Unacceptable TLS certificate"));

    trellis::platform::SoupUpdateFetcher fetcher{{.trusted_ca_file = tls_fixtures / "ca.pem"}};
    const auto wrong_host = fetcher.fetch_text(server.url("/latest.json", "localhost"), 1024);
    ASSERT_FALSE(wrong_host.has_value());
    EXPECT_THAT(wrong_host.error(),
                ::testing::StartsWith("cannot fetch " + server.url("/latest.json", "localhost") +
                                      ": Unacceptable TLS certificate"));

    const auto to_http = fetcher.fetch_text(
        server.url("/redirect?to=http://127.0.0.1:" + std::to_string(server.port()) + "/latest.json"), 1024);
    ASSERT_FALSE(to_http.has_value());
    EXPECT_EQ(to_http.error(), "refusing to fetch http://127.0.0.1:" + std::to_string(server.port()) +
                                   "/latest.json: only https is allowed");
    EXPECT_TRUE(fetcher.fetch_text(server.url("/redirect?to=/latest.json"), 1024).has_value());
    EXPECT_EQ(fetcher.fetch_text(server.url("/latest.json"), 10).error(),
              server.url("/latest.json") + " answered more than 10 bytes");
    EXPECT_EQ(fetcher.fetch_text(server.url("/missing.json"), 1024).error(),
              server.url("/missing.json") + " answered HTTP 404 File not found");

    serve_manifest(server.url("/truncated/package.bin"));
    auto updater = updater_for(trusting_fetcher);
    ASSERT_TRUE(updater.check().has_value());
    const auto cut = updater.download({});
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error(), "the download is incomplete: received 24 of 48 bytes");
    EXPECT_EQ(updater.install().error(), "no verified update to install: download it first");
    EXPECT_EQ(installed_content(), "old executable");
}

} // namespace
