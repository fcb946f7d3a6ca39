/*
 * Drives the updater through check, download and install against a fake fetcher that serves canned
 * bodies by URL, and checks that each refused manifest, signature or package leaves the installed
 * file as it was. Each fixture test writes an "old executable" into a temporary directory, and the
 * fake serves a manifest offering 2.4.0 with the signed fixture package. The steps depend on
 * order: check records an offer, download fetches and verifies it, and install replaces the file;
 * calling a later step before its earlier one returns a fixed error. Manifest parsing, settings
 * reading and the page-facing extension commands are covered as well.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

#include "framework/updater/update_manifest.hpp"
#include "framework/updater/updater.hpp"
#include "framework/updater/updater_extension.hpp"
#include "support/temp_directory.hpp"
#include "unit/framework/facility_fakes.hpp"
#include "unit/framework/test_key_signer.hpp"
#include "unit/framework/updater_fixtures.hpp"

namespace {

using trellis::testing::base64_of;
using trellis::testing::FakeRuntime;
using trellis::testing::sign_with_test_key;
using trellis::testing::test_updater_settings;
using trellis::testing::update_manifest;
using trellis::testing::updater_fixture;

// Also the only endpoint in the test settings; the fake looks up bodies by this exact string.
constexpr auto manifest_url = "https://updates.varnu.example/storage/v1/object/public/downloads/latest.json";
constexpr auto package_url = "https://updates.varnu.example/downloads/varnu-2.4.0";

// package.bin, signed by minisign with the trusted comment "version:2.4.0".
const std::string package = updater_fixture("package.bin");
// The text of the .minisig file; update_manifest base64-encodes it into the manifest's "signature"
// field.
const std::string package_signature = updater_fixture("package.bin.minisig");

// Builds the manifest text the fake serves: this build's target pointing at package_url with the
// given signature and optional size, plus notes and a date that the check command echoes back, and
// an entry for another platform with a dummy signature.
std::string manifest(const std::string& version, const std::string& signature = package_signature,
                     std::optional<std::uint64_t> size = std::nullopt) {
    auto document = update_manifest(version, package_url, signature, size);
    document["notes"] = "Faster notes";
    document["pub_date"] = "2026-12-01T10:00:00Z";
    document["platforms"]["linux-aarch64"] = {{"url", "https://elsewhere.example/a"}, {"signature", "AAAA"}};
    return document.dump();
}

// Serves each URL from bodies, failing like an HTTP 404 when it is absent, and feeds download
// sinks in slices so tests can fake truncated, over-long or unannounced bodies.
class FakeFetcher final : public trellis::UpdateFetcher {
public:
    std::expected<std::string, std::string> fetch_text(const std::string& url, std::size_t limit) override {
        const auto found = bodies.find(url);
        if (found == bodies.end()) {
            return std::unexpected{url + " answered HTTP 404 Not Found"};
        }
        // Honours the caller's limit the way a real fetcher would cap a manifest's size.
        if (found->second.size() > limit) {
            return std::unexpected{std::string{"too long"}};
        }
        return found->second;
    }
    std::expected<void, std::string> download(const std::string& url, trellis::DownloadSink& sink) override {
        ++downloads;
        const auto found = bodies.find(url);
        if (found == bodies.end()) {
            return std::unexpected{url + " answered HTTP 404 Not Found"};
        }
        // The sink first gets the announced length: none when chunked, otherwise announced_length
        // if set (to claim more or less than is sent), otherwise the true size. If the sink
        // refuses, the download stops before any byte is passed.
        if (auto accepted = sink.started(
                chunked ? std::nullopt : std::optional{announced_length.value_or(found->second.size())});
            !accepted) {
            return accepted;
        }
        // With piece 16, the 48-byte package arrives as three slices; substr clamps the last slice
        // to whatever remains.
        for (std::size_t offset = 0; offset < found->second.size(); offset += piece) {
            if (auto received = sink.received(std::string_view{found->second}.substr(offset, piece));
                !received) {
                return received;
            }
        }
        return {};
    }
    void cancel() override {}

    // Response bodies by URL, rewritten by each case to stage a fault.
    std::map<std::string, std::string> bodies;
    // When set, replaces the true size as the announced length.
    std::optional<std::uint64_t> announced_length;
    bool chunked = false; // no length announced
    // Bytes passed to each sink.received call.
    std::size_t piece = 16;
    // Counts every download call, failed ones included, so tests can prove the package was never
    // requested.
    int downloads = 0;
};

class UpdaterTest : public ::testing::Test {
protected:
    // Table-driven tests call this again after resetting the fetcher, so every case starts from
    // the same 0755 old executable and the default manifest and package.
    void SetUp() override {
        std::ofstream{installed} << "old executable";
        ::chmod(installed.c_str(), 0755);
        fetcher->bodies[manifest_url] = manifest("2.4.0");
        fetcher->bodies[package_url] = package;
    }

    // A fresh updater built from the test settings; the running version defaults to 2.3.21, older
    // than the 2.4.0 on offer.
    trellis::Updater make_updater(std::string current = "2.3.21") {
        return trellis::Updater{*trellis::read_updater_settings(test_updater_settings(manifest_url)), fetcher,
                                installed, current};
    }

    // Whatever happened, the folder holds the installed file alone, with this content.
    void expect_installed(const std::string& content) const {
        std::ifstream in{installed};
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), content);
        // A count of one shows that no temporary or partial download file was left in the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator{directory.path()},
                                std::filesystem::directory_iterator{}),
                  1);
    }

    // Declared before installed, which is initialised from directory.path(); the member order is
    // what makes that valid.
    trellis::testing::TempDirectory directory;
    std::filesystem::path installed = directory.path() / "varnu";
    // Shared so the updater and the test see the same fake; tests reset it in place with *fetcher
    // = FakeFetcher{} rather than swapping the pointer.
    std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>();
};

TEST_F(UpdaterTest, InstallsACorrectlySignedNewerPackageInPlace) {
    auto updater = make_updater();
    // The outer expected carries a refusal; an empty inner optional means nothing newer is on
    // offer.
    const auto offer = updater.check();
    ASSERT_TRUE(offer.has_value()) << offer.error();
    ASSERT_TRUE(offer->has_value());
    EXPECT_EQ((*offer)->version, "2.4.0");
    EXPECT_EQ((*offer)->current_version, "2.3.21");
    EXPECT_EQ((*offer)->notes, "Faster notes");

    std::vector<trellis::DownloadProgress::Stage> stages;
    std::uint64_t downloaded = 0;
    ASSERT_TRUE(updater.download([&](const trellis::DownloadProgress& progress) {
        stages.push_back(progress.stage);
        downloaded = progress.downloaded;
    }));
    EXPECT_EQ(stages.front(), trellis::DownloadProgress::Stage::started);
    EXPECT_EQ(stages.back(), trellis::DownloadProgress::Stage::finished);
    // The last progress report counts every byte, 48 for the fixture package.
    EXPECT_EQ(downloaded, package.size());
    ASSERT_TRUE(updater.install().has_value());
    expect_installed(package);
    struct stat installed_stat {};
    ASSERT_EQ(::stat(installed.c_str(), &installed_stat), 0);
    // The replacement keeps the 0755 mode that SetUp gave the old file.
    EXPECT_EQ(installed_stat.st_mode & 0777, 0755U);

    // The installed version is now the one to beat.
    const auto again = updater.check();
    ASSERT_TRUE(again.has_value());
    // Install made 2.4.0 the current version, so the same manifest now yields an empty offer.
    EXPECT_FALSE(again->has_value());
}

TEST_F(UpdaterTest, OffersOnlyNewerVersions) {
    // Each version is signed afresh so only the version comparison decides. A newer prerelease
    // such as 2.4.0-beta.1 is offered over 2.3.21, while 2.3.21+build.7 compares equal (build
    // metadata is ignored) and 2.3.21-rc.1 sorts below 2.3.21, so neither is offered.
    const std::vector<std::pair<std::string, bool>> versions{
        {"2.3.22", true},          {"2.4.0-beta.1", true}, {"3.0.0", true},   {"2.3.21", false},
        {"2.3.21+build.7", false}, {"2.3.21-rc.1", false}, {"2.3.20", false}, {"1.99.99", false},
    };
    for (const auto& [version, offered] : versions) {
        fetcher->bodies[manifest_url] = manifest(version, sign_with_test_key(package, "version:" + version));
        auto updater = make_updater();
        const auto offer = updater.check();
        ASSERT_TRUE(offer.has_value()) << version << ": " << offer.error();
        EXPECT_EQ(offer->has_value(), offered) << version;
        if (!offered) {
            // With no offer, download refuses before fetching, which keeps downloads at zero.
            EXPECT_EQ(updater.download({}),
                      std::unexpected{std::string{"no update to download: check for an update first"}});
        }
    }
    EXPECT_EQ(fetcher->downloads, 0);
    expect_installed("old executable");
}

TEST_F(UpdaterTest, RefusesEveryBadPackageAndInstallsNothing) {
    struct Case {
        std::string name;
        std::function<void(FakeFetcher&)> arrange;
        std::string error;
    };
    const std::vector<Case> cases{
        {"altered package", [](FakeFetcher& f) { f.bodies[package_url] += "#!/bin/sh\nrm -rf ~\n"; },
         "the package's signature does not match: the package is not the one that was signed"},
        {"truncated",
         [](FakeFetcher& f) {
             // Announces the full 48 bytes and then sends 43, so the updater reports 43 of 48.
             f.announced_length = f.bodies[package_url].size();
             f.bodies[package_url].resize(f.bodies[package_url].size() - 5);
         },
         "the download is incomplete: received 43 of 48 bytes"},
        {"package missing", [](FakeFetcher& f) { f.bodies.erase(package_url); },
         std::string{package_url} + " answered HTTP 404 Not Found"},
    };
    for (const auto& test : cases) {
        *fetcher = FakeFetcher{};
        SetUp();
        test.arrange(*fetcher);
        auto updater = make_updater();
        // Check reads only the manifest, so it succeeds; every fault in this table shows up at
        // download.
        ASSERT_TRUE(updater.check().has_value()) << test.name;
        const auto downloaded = updater.download({});
        ASSERT_FALSE(downloaded.has_value()) << test.name;
        EXPECT_EQ(downloaded.error(), test.error) << test.name;
        // A failed download leaves nothing verified, so install refuses as well.
        EXPECT_EQ(updater.install(),
                  std::unexpected{std::string{"no verified update to install: download it first"}})
            << test.name;
        expect_installed("old executable");
    }
}

TEST_F(UpdaterTest, OffersOnlyAVersionThatTheSignatureNamesExactly) {
    auto altered = package_signature;
    // The global signature covers the signature bytes plus the trusted comment, so editing the
    // 13-character "version:2.4.0" is caught as alteration rather than as a version mismatch.
    altered.replace(altered.find("version:2.4.0"), 13, "version:99.0.0");
    const std::string altered_error = "the signature's trusted comment has been altered";
    const auto other_key_error =
        "the package is signed with key " +
        trellis::format_key_id(trellis::parse_minisign_public_key(updater_fixture("other.pub"))->key_id) +
        ", not with the update key 5C5244FA2534970D";
    const auto not_for = [](const std::string& signed_version, const std::string& offered) {
        return "the package's signature is for version \"" + signed_version +
               "\", not for the offered version \"" + offered + "\"";
    };
    const std::string no_version =
        "the package's signature names no version: its trusted comment must hold \"version:2.4.0\"";
    struct Case {
        std::string version;
        std::string signature;
        std::string error; // empty: offered
    };
    // The version must match exactly: build metadata counts, a space after the colon is kept ("
    // 2.4.0"), "Version:" with a capital does not count, and two version fields are refused. Other
    // tab-separated fields around a single version are accepted.
    const std::vector<Case> cases{
        // An older signed package offered as a far newer version.
        {"99.0.0", package_signature, not_for("2.4.0", "99.0.0")},
        {"99.0.0", altered, altered_error},
        {"2.4.0+build.7", package_signature, not_for("2.4.0", "2.4.0+build.7")},
        {"2.4.0", sign_with_test_key(package, "version:2.4.0+build.7"), not_for("2.4.0+build.7", "2.4.0")},
        {"2.4.0", sign_with_test_key(package, "version: 2.4.0"), not_for(" 2.4.0", "2.4.0")},
        {"2.4.0", sign_with_test_key(package, "varnu 2.4.0"), no_version},
        {"2.4.0", sign_with_test_key(package, "Version:2.4.0"), no_version},
        {"2.4.0", sign_with_test_key(package, ""), no_version},
        {"2.4.0", sign_with_test_key(package, "version:2.4.0\tversion:99.0.0"),
         "the package's signature names more than one version"},
        {"2.4.0", updater_fixture("package.bin.other-key.minisig"), other_key_error},
        {"2.4.0", package_signature, ""},
        {"2.4.0", sign_with_test_key(package, "timestamp:1765000000\tversion:2.4.0\tfile:package.bin"), ""},
    };
    for (const auto& test : cases) {
        const auto name = test.version + " / " + test.signature;
        fetcher->bodies[manifest_url] = manifest(test.version, test.signature);
        auto updater = make_updater();
        const auto offer = updater.check();
        // A refusal at check must leave no offer behind, so the later steps fail with their fixed
        // errors.
        if (!test.error.empty()) {
            ASSERT_FALSE(offer.has_value()) << name;
            EXPECT_EQ(offer.error(), test.error) << name;
            EXPECT_EQ(updater.download({}),
                      std::unexpected{std::string{"no update to download: check for an update first"}})
                << name;
            EXPECT_EQ(updater.install(),
                      std::unexpected{std::string{"no verified update to install: download it first"}})
                << name;
            expect_installed("old executable");
            continue;
        }
        ASSERT_TRUE(offer.has_value() && offer->has_value()) << name;
        EXPECT_EQ((*offer)->version, test.version) << name;
        ASSERT_TRUE(updater.download({}).has_value()) << name;
    }
    // Only the two accepted cases download; the refused ones never requested the package.
    EXPECT_EQ(fetcher->downloads, 2);

    // A refused offer leaves the running version as it was: the real update is still offered.
    fetcher->bodies[manifest_url] = manifest("99.0.0");
    auto updater = make_updater();
    // Refused because the signature names 2.4.0, not 99.0.0.
    ASSERT_FALSE(updater.check().has_value());
    fetcher->bodies[manifest_url] = manifest("2.4.0");
    // The same updater still offers 2.4.0, so the refused 99.0.0 was not recorded as the current
    // version.
    const auto offer = updater.check();
    ASSERT_TRUE(offer.has_value() && offer->has_value());
    ASSERT_TRUE(updater.download({}).has_value());
    ASSERT_TRUE(updater.install().has_value());
    expect_installed(package);
}

TEST_F(UpdaterTest, RefusesOffersItCouldNotVerifyWithoutHoldingThePackage) {
    // The legacy whole-file signature fails at manifest parsing, and a declared size one byte over
    // the 134217728-byte ceiling (128 MiB) fails at check, so neither reaches the download.
    const std::vector<std::pair<std::string, std::string>> cases{
        {manifest("2.4.0", updater_fixture("package.bin.legacy.minisig")),
         "the update manifest is malformed: \"signature\": the signature is in the legacy form that signs "
         "the "
         "whole file: only prehashed signatures are accepted"},
        {manifest("2.4.0", package_signature, trellis::update_package_ceiling + 1),
         "the manifest's package size of 134217729 bytes is more than the 134217728 bytes an update may be"},
    };
    for (const auto& [text, error] : cases) {
        fetcher->bodies[manifest_url] = text;
        auto updater = make_updater();
        const auto offer = updater.check();
        ASSERT_FALSE(offer.has_value()) << text;
        EXPECT_EQ(offer.error(), error);
    }
    EXPECT_EQ(fetcher->downloads, 0);
    expect_installed("old executable");
}

TEST_F(UpdaterTest, WritesNoMoreThanTheManifestSizeOrTheCeiling) {
    // In each case, most_written is the highest progress count, showing how many bytes were
    // accepted before the refusal.
    const auto ceiling = trellis::update_package_ceiling;
    const auto too_large_for_manifest = "the download is larger than the manifest's package size of 48 bytes";
    const auto too_large =
        "the download is larger than " + std::to_string(ceiling) + " bytes, the most an update may be";
    struct Case {
        std::string name;
        std::optional<std::uint64_t> size; // in the manifest
        std::function<void(FakeFetcher&)> arrange;
        std::string error;
        std::uint64_t most_written;
    };
    // With no announced length, bytes are taken until they pass the manifest's 48, so 48 are
    // counted. An announced length over the limit is refused at started, writing 0. A chunked body
    // that is too short arrives in full (40) and fails as incomplete.
    const std::vector<Case> cases{
        {"chunked, longer than the manifest says", 48,
         [](FakeFetcher& f) {
             f.chunked = true;
             f.bodies[package_url] += std::string(4096, 'x');
         },
         too_large_for_manifest, 48},
        {"announced longer than the manifest says", 48,
         [](FakeFetcher& f) { f.bodies[package_url] += std::string(4096, 'x'); }, too_large_for_manifest, 0},
        {"chunked, shorter than the manifest says", 48,
         [](FakeFetcher& f) {
             f.chunked = true;
             f.bodies[package_url].resize(40);
         },
         "the download is incomplete: received 40 of 48 bytes", 40},
        {"announced longer than the ceiling", std::nullopt,
         [&](FakeFetcher& f) { f.announced_length = ceiling + 1; }, too_large, 0},
        {"chunked, longer than the ceiling", std::nullopt,
         [&](FakeFetcher& f) {
             f.chunked = true;
             // One-MiB slices keep the body at 129 slices rather than millions.
             f.piece = 1024 * 1024;
             // The ceiling plus one byte: 128 full slices reach the ceiling exactly, and the
             // one-byte 129th slice is refused, so progress peaks at the ceiling.
             f.bodies[package_url] = std::string(ceiling + 1, '\0');
         },
         too_large, ceiling},
    };
    for (const auto& test : cases) {
        *fetcher = FakeFetcher{};
        SetUp();
        // The manifest declares test.size when a case gives one and omits "size" otherwise.
        fetcher->bodies[manifest_url] = manifest("2.4.0", package_signature, test.size);
        test.arrange(*fetcher);
        auto updater = make_updater();
        ASSERT_TRUE(updater.check().has_value()) << test.name;
        std::uint64_t most_written = 0;
        const auto downloaded = updater.download([&](const trellis::DownloadProgress& progress) {
            most_written = std::max(most_written, progress.downloaded);
        });
        ASSERT_FALSE(downloaded.has_value()) << test.name;
        EXPECT_EQ(downloaded.error(), test.error) << test.name;
        EXPECT_EQ(most_written, test.most_written) << test.name;
        expect_installed("old executable");
    }

    // The honest size installs.
    fetcher->bodies[manifest_url] = manifest("2.4.0", package_signature, package.size());
    // Restores the genuine package, which the last case replaced with zeros.
    fetcher->bodies[package_url] = package;
    auto updater = make_updater();
    ASSERT_TRUE(updater.check().has_value());
    ASSERT_TRUE(updater.download({}).has_value());
    ASSERT_TRUE(updater.install().has_value());
    expect_installed(package);
}

TEST_F(UpdaterTest, RefusesWhenItCannotReplaceTheInstalledFile) {
    std::filesystem::remove(installed);
    // A directory where the executable should be cannot be replaced.
    std::filesystem::create_directory(installed);
    auto updater = make_updater();
    ASSERT_TRUE(updater.check().has_value());
    // The target is checked before fetching, which is why downloads stays zero; check itself does
    // not touch the installed file.
    EXPECT_EQ(updater.download({}),
              std::unexpected{"cannot install updates: " + installed.string() + " is not a regular file"});
    EXPECT_EQ(fetcher->downloads, 0);
}

TEST(UpdateManifest, RefusesMalformedManifests) {
    const auto target = std::string{trellis::update_target()};
    const auto signature = base64_of(updater_fixture("package.bin.minisig"));
    const auto with_platform = [&](const nlohmann::json& platform) {
        return nlohmann::json{{"version", "2.4.0"}, {"platforms", {{target, platform}}}}.dump();
    };
    const std::string size_error = "\"size\" is not a positive whole number of bytes";
    const auto good_text = with_platform({{"url", "https://u.example/p"}, {"signature", signature}});
    // The column is 1-based, so a NUL at string index i is reported at column i + 1.
    const auto nul_at_column = [](std::size_t column) {
        return "parse error at line 1, column " + std::to_string(column) + ": raw NUL byte";
    };
    // Each reason is matched as a prefix, since some messages go on with detail, as "is not a
    // semantic version: " does.
    const std::vector<std::pair<std::string, std::string>> malformed{
        {"[1]", "not a JSON object"},
        {R"({"platforms": {}})", "\"version\" is missing or not a string"},
        {R"({"version": "2.4", "platforms": {}})", "\"version\" is not a semantic version: "},
        {R"({"version": "2.4.0", "notes": 1, "platforms": {}})", "\"notes\" is not a string"},
        {R"({"version": "2.4.0"})", "\"platforms\" is missing or not an object"},
        {R"({"version": "2.4.0", "platforms": {"windows-x86_64": {}}})", "no package for \"" + target + "\""},
        {with_platform({{"url", "http://updates.varnu.example/p"}, {"signature", signature}}),
         "\"url\" is missing or not an https URL"},
        {with_platform({{"url", "https:///p"}, {"signature", signature}}),
         "\"url\" is missing or not an https URL"},
        {with_platform({{"url", "https://u.example/p"}}), "\"signature\" is missing or not a string"},
        {with_platform({{"url", "https://u.example/p"}, {"signature", "%%%"}}),
         "\"signature\" is not base64"},
        {with_platform({{"url", "https://u.example/p"}, {"signature", base64_of("untrusted comment: x\n")}}),
         "\"signature\": the signature is not in minisign's format"},
        {with_platform({{"url", "https://u.example/p"}, {"signature", signature}, {"size", 0}}), size_error},
        {with_platform({{"url", "https://u.example/p"}, {"signature", signature}, {"size", -48}}),
         size_error},
        {with_platform({{"url", "https://u.example/p"}, {"signature", signature}, {"size", 48.0}}),
         size_error},
        {with_platform({{"url", "https://u.example/p"}, {"signature", signature}, {"size", "48"}}),
         size_error},
        // A raw NUL byte, which a reader might take for the end of the text.
        {'\0' + good_text, nul_at_column(1)},
        {good_text + '\0' + " ]]]", nul_at_column(good_text.size() + 1)},
        {std::string{R"({"vers)"} + '\0' + R"(ion": "2.4.0"})", nul_at_column(7)},
        {good_text + '\0', nul_at_column(good_text.size() + 1)},
    };
    // Every refusal carries the same "the update manifest is malformed: " prefix ahead of its
    // reason.
    for (const auto& [text, reason] : malformed) {
        const auto parsed = trellis::parse_update_manifest(text, target);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_THAT(parsed.error(), ::testing::StartsWith("the update manifest is malformed: " + reason))
            << text;
    }
    // Truncated JSON is refused too; its parser message is not pinned down.
    EXPECT_FALSE(trellis::parse_update_manifest("{\"version\": ", target).has_value());
    const auto good = trellis::parse_update_manifest(good_text, target);
    ASSERT_TRUE(good.has_value()) << good.error();
    EXPECT_EQ(good->url, "https://u.example/p");
    // Notes and size are optional and come back as nullopt when absent.
    EXPECT_EQ(good->notes, std::nullopt);
    EXPECT_EQ(good->size, std::nullopt);
    const auto sized = trellis::parse_update_manifest(
        with_platform({{"url", "https://u.example/p"}, {"signature", signature}, {"size", 48}}), target);
    ASSERT_TRUE(sized.has_value()) << sized.error();
    EXPECT_EQ(sized->size, 48U);
}

TEST(UpdaterSettings, ReadsTheEndpointsAndTheKeyOrFailsTheStartUp) {
    const auto read = trellis::read_updater_settings(test_updater_settings(manifest_url));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->endpoints, std::vector<std::string>{manifest_url});
    // The test key's id, also named in the wrong-key error above.
    EXPECT_EQ(trellis::format_key_id(read->public_key.key_id), "5C5244FA2534970D");

    const auto pubkey = base64_of(updater_fixture("test.pub"));
    const std::vector<std::pair<nlohmann::json, std::string>> unreadable{
        {nullptr, "expected an object with \"endpoints\" and \"pubkey\""},
        {{{"endpoints", nlohmann::json::array()}, {"pubkey", pubkey}},
         "\"endpoints\" must be a non-empty array of https URLs"},
        {{{"endpoints", {"http://updates.varnu.example/latest.json"}}, {"pubkey", pubkey}},
         "\"endpoints\" holds \"http://updates.varnu.example/latest.json\", which is not an https URL"},
        {{{"endpoints", {manifest_url}}}, "\"pubkey\" must be a string"},
        {{{"endpoints", {manifest_url}}, {"pubkey", "not base64!"}}, "\"pubkey\" is not base64"},
        {{{"endpoints", {manifest_url}}, {"pubkey", base64_of("hello\nworld\n")}},
         "\"pubkey\": the public key is not a minisign Ed25519 key"},
    };
    // Every refusal is prefixed with "invalid settings for \"updater\": " so start-up can name the
    // entry at fault.
    for (const auto& [entry, reason] : unreadable) {
        const auto settings = trellis::read_updater_settings(entry);
        ASSERT_FALSE(settings.has_value()) << entry.dump();
        EXPECT_EQ(settings.error(), "invalid settings for \"updater\": " + reason);
    }
}

TEST_F(UpdaterTest, PagesCheckDownloadAndInstallThroughTheExtension) {
    auto runtime = std::make_shared<FakeRuntime>();
    const trellis::AppHandle app{runtime};
    auto extension = trellis::make_updater_extension(fetcher, installed);
    // Null settings fail initialization; the same extension then initializes with valid settings.
    EXPECT_EQ(extension->initialize(app, nullptr),
              std::unexpected{std::string{
                  "invalid settings for \"updater\": expected an object with \"endpoints\" and \"pubkey\""}});
    ASSERT_TRUE(extension->initialize(app, test_updater_settings(manifest_url)).has_value());

    // Before any check there is no verified update to install.
    EXPECT_EQ(trellis::testing::call_command(*extension, app, "install").error,
              "no verified update to install: download it first");
    // The offer's fields are exposed to pages as version, currentVersion, date and body.
    EXPECT_EQ(trellis::testing::call_command(*extension, app, "check").value,
              (nlohmann::json{{"version", "2.4.0"},
                              {"currentVersion", "2.3.21"},
                              {"date", "2026-12-01T10:00:00Z"},
                              {"body", "Faster notes"}}));
    // A successful download_and_install answers null once the file is replaced.
    EXPECT_EQ(trellis::testing::call_command(*extension, app, "download_and_install").value,
              nlohmann::json(nullptr));
    expect_installed(package);

    // Download progress is emitted as "updater-download" events: first "started" with the 48-byte
    // content length, then progress, and last "finished" with all 48 bytes.
    const auto emitted = runtime->emitted();
    ASSERT_GE(emitted.size(), 3U);
    EXPECT_EQ(emitted.front(), (trellis::testing::FakeAppRuntime::EmittedEvent{
                                   "updater-download", {{"event", "started"}, {"contentLength", 48}}}));
    EXPECT_EQ(emitted.back().payload, (nlohmann::json{{"event", "finished"}, {"downloaded", 48}}));
    // After installing, check has nothing newer and answers null.
    EXPECT_EQ(trellis::testing::call_command(*extension, app, "check").value, nlohmann::json(nullptr));
}

} // namespace
