/*
 * Drives the update cycle: reading the updater settings, offering a newer signed version from a
 * manifest, downloading and verifying its package beside the installed file, and installing it.
 * check, download and install must run in that order. check stores the accepted manifest in
 * m_offered, download needs it and stores a verified ReplacementFile in m_verified_package, and
 * install needs both. The three share m_busy, taken with try_to_lock, so a call made while another
 * is running fails with busy instead of waiting. During download, VerifyingSink writes each piece
 * to the replacement file and feeds it to the MinisignVerifier.
 */
#include "framework/updater/updater.hpp"

#include <sys/stat.h>

namespace trellis {
namespace {

// 1 MiB is the most text fetch_manifest accepts from one endpoint.
constexpr std::size_t manifest_limit = 1024 * 1024;

std::unexpected<std::string> settings_error(std::string_view reason) {
    return std::unexpected{"invalid settings for \"updater\": " + std::string{reason}};
}

std::unexpected<std::string> busy() {
    return std::unexpected{std::string{"another update operation is running"}};
}

std::string bytes_text(std::uint64_t bytes) {
    return std::to_string(bytes) + " bytes";
}

// An offer is made only of a package whose signature, made with the update key, names the offered version:
// the manifest itself is not signed.
std::expected<void, std::string> check_offer(const UpdateManifest& manifest, const MinisignPublicKey& key) {
    if (auto authentic = verify_trusted_comment(key, manifest.signature); !authentic) {
        return authentic;
    }
    if (auto bound = check_signed_version(manifest.signature.trusted_comment, manifest.version_text);
        !bound) {
        return bound;
    }
    // An announced size above the ceiling is refused before anything is downloaded. When the size
    // is missing, the sink enforces the ceiling instead.
    if (manifest.size && *manifest.size > update_package_ceiling) {
        return std::unexpected{"the manifest's package size of " + bytes_text(*manifest.size) +
                               " is more than the " + bytes_text(update_package_ceiling) +
                               " an update may be"};
    }
    return {};
}

// Writes the package beside the installed file and feeds the signature check as the bytes arrive; stops at
// the manifest's size, or at the ceiling when the manifest gives none.
class VerifyingSink final : public DownloadSink {
public:
    VerifyingSink(ReplacementFile& file, MinisignVerifier& verifier,
                  std::optional<std::uint64_t> manifest_size, const DownloadProgressListener& progress)
        : m_file{file}, m_verifier{verifier}, m_manifest_size{manifest_size}, m_progress{progress} {}

    std::expected<void, std::string> started(std::optional<std::uint64_t> content_length) override {
        // When the server announces a length above the limit, the download stops before its body
        // is read.
        if (content_length && *content_length > limit()) {
            return too_large();
        }
        m_content_length = content_length;
        notify({.stage = DownloadProgress::Stage::started,
                .content_length = content_length,
                .chunk_length = 0,
                .downloaded = 0});
        return {};
    }

    std::expected<void, std::string> received(std::string_view bytes) override {
        // The check is written as a subtraction so that no sum can overflow, and m_downloaded
        // never exceeds limit(), so the subtraction cannot wrap. With a limit of 100, 90 bytes
        // received and a 20-byte piece, 20 > 10, so the piece is refused before it is written.
        if (bytes.size() > limit() - m_downloaded) {
            return too_large();
        }
        // Bytes are written before they are hashed. A failed write stops the download without
        // feeding the verifier.
        if (auto written = m_file.write(bytes); !written) {
            return written;
        }
        m_verifier.update(bytes);
        m_downloaded += bytes.size();
        notify({.stage = DownloadProgress::Stage::progress,
                .content_length = std::nullopt,
                .chunk_length = bytes.size(),
                .downloaded = m_downloaded});
        return {};
    }

    std::expected<void, std::string> check_complete() const {
        // The manifest's size takes precedence over the server's Content-Length. When neither is
        // known, any length up to the ceiling counts as complete.
        const auto expected = m_manifest_size ? m_manifest_size : m_content_length;
        if (expected && *expected != m_downloaded) {
            return std::unexpected{"the download is incomplete: received " + std::to_string(m_downloaded) +
                                   " of " + bytes_text(*expected)};
        }
        return {};
    }

    std::uint64_t downloaded() const { return m_downloaded; }

private:
    std::uint64_t limit() const { return m_manifest_size.value_or(update_package_ceiling); }

    std::unexpected<std::string> too_large() const {
        if (m_manifest_size) {
            return std::unexpected{"the download is larger than the manifest's package size of " +
                                   bytes_text(*m_manifest_size)};
        }
        return std::unexpected{"the download is larger than " + bytes_text(update_package_ceiling) +
                               ", the most an update may be"};
    }

    void notify(const DownloadProgress& progress) const {
        if (m_progress) {
            m_progress(progress);
        }
    }

    // These are references to locals of Updater::download, so the sink must not outlive that call.
    ReplacementFile& m_file;
    MinisignVerifier& m_verifier;
    std::optional<std::uint64_t> m_manifest_size;
    const DownloadProgressListener& m_progress;
    std::optional<std::uint64_t> m_content_length;
    std::uint64_t m_downloaded = 0;
};

} // namespace

std::expected<UpdaterSettings, std::string> read_updater_settings(const nlohmann::json& entry) {
    if (!entry.is_object()) {
        return settings_error("expected an object with \"endpoints\" and \"pubkey\"");
    }
    UpdaterSettings settings;
    const auto endpoints = entry.find("endpoints");
    if (endpoints == entry.end() || !endpoints->is_array() || endpoints->empty()) {
        return settings_error("\"endpoints\" must be a non-empty array of https URLs");
    }
    for (const auto& endpoint : *endpoints) {
        if (!endpoint.is_string() || !is_https_url(endpoint.get_ref<const std::string&>())) {
            return settings_error("\"endpoints\" holds " + endpoint.dump() + ", which is not an https URL");
        }
        settings.endpoints.push_back(endpoint.get<std::string>());
    }
    const auto pubkey = entry.find("pubkey");
    if (pubkey == entry.end() || !pubkey->is_string()) {
        return settings_error("\"pubkey\" must be a string");
    }
    // A bare key line decodes to the 42 key bytes beginning "Ed". In that case the original string
    // is itself the key line to parse; otherwise the decoded text is the key file.
    const auto key_file = decode_base64(pubkey->get_ref<const std::string&>());
    if (!key_file) {
        return settings_error("\"pubkey\" is not base64");
    }
    // The setting holds the key file in base64; the bare key line decodes to the key itself.
    auto key = key_file->starts_with("Ed") && key_file->size() == 42
                   ? parse_minisign_public_key(pubkey->get_ref<const std::string&>())
                   : parse_minisign_public_key(*key_file);
    if (!key) {
        return settings_error("\"pubkey\": " + key.error());
    }
    settings.public_key = *key;
    return settings;
}

Updater::Updater(UpdaterSettings settings, std::shared_ptr<UpdateFetcher> fetcher,
                 std::filesystem::path installed_file, std::string current_version)
    : m_settings{std::move(settings)}, m_fetcher{std::move(fetcher)},
      m_installed_file{std::move(installed_file)}, m_current_version{std::move(current_version)} {}

std::expected<UpdateManifest, std::string> Updater::fetch_manifest() {
    // This message is returned only when there are no endpoints. Otherwise the error from the last
    // endpoint tried replaces it.
    std::string error = "no update endpoint is configured";
    // Endpoints are tried in order, and the first whose text parses as a manifest wins. A fetch or
    // parse failure moves on to the next endpoint.
    for (const auto& endpoint : m_settings.endpoints) {
        auto text = m_fetcher->fetch_text(endpoint, manifest_limit);
        if (!text) {
            error = text.error();
            continue;
        }
        auto manifest = parse_update_manifest(*text, update_target());
        if (manifest) {
            return manifest;
        }
        error = manifest.error();
    }
    return std::unexpected{error};
}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check() {
    const std::unique_lock lock{m_busy, std::try_to_lock};
    if (!lock) {
        return busy();
    }
    const auto current = SemanticVersion::parse(m_current_version);
    if (!current) {
        return std::unexpected{"the running version \"" + m_current_version +
                               "\" is not a semantic version: " + current.error()};
    }
    auto manifest = fetch_manifest();
    if (!manifest) {
        return std::unexpected{manifest.error()};
    }
    // Once a new manifest is fetched, any earlier verified package is dropped, so install cannot
    // commit a package downloaded for an older offer.
    m_verified_package.reset();
    // Only a strictly greater precedence is offered. An equal or older version, such as 2.4.0
    // against a running 2.4.0, returns no offer and clears the previous one.
    if (compare_precedence(manifest->version, *current) != std::strong_ordering::greater) {
        m_offered.reset();
        return std::optional<UpdateOffer>{};
    }
    if (auto acceptable = check_offer(*manifest, m_settings.public_key); !acceptable) {
        // A rejected offer also clears m_offered, so download cannot fetch it.
        m_offered.reset();
        return std::unexpected{acceptable.error()};
    }
    UpdateOffer offer{.version = manifest->version_text,
                      .current_version = m_current_version,
                      .notes = manifest->notes,
                      .date = manifest->pub_date};
    m_offered = std::move(*manifest);
    return std::optional{std::move(offer)};
}

std::expected<void, std::string> Updater::download(const DownloadProgressListener& progress) {
    const std::unique_lock lock{m_busy, std::try_to_lock};
    if (!lock) {
        return busy();
    }
    if (!m_offered) {
        return std::unexpected{std::string{"no update to download: check for an update first"}};
    }
    // The old package is cleared before the new download, so a failure below leaves nothing to
    // install.
    m_verified_package.reset();
    auto verifier = MinisignVerifier::create(m_settings.public_key, m_offered->signature);
    if (!verifier) {
        return std::unexpected{verifier.error()};
    }
    std::error_code error;
    // The installed file must be a regular file before a replacement is created beside it.
    if (!std::filesystem::is_regular_file(m_installed_file, error)) {
        return std::unexpected{"cannot install updates: " + m_installed_file.string() +
                               " is not a regular file"};
    }
    auto package = ReplacementFile::create_beside(m_installed_file);
    if (!package) {
        return std::unexpected{"cannot install updates: " + package.error()};
    }
    VerifyingSink sink{*package, *verifier, m_offered->size, progress};
    // The fetcher reports to the sink through started and received, and an error from either stops
    // the download.
    if (auto downloaded = m_fetcher->download(m_offered->url, sink); !downloaded) {
        return downloaded;
    }
    // A short body passes the sink's own checks, so the received length is compared with the
    // expected size here, before the signature is checked.
    if (auto complete = sink.check_complete(); !complete) {
        return complete;
    }
    if (auto verified = verifier->finish(); !verified) {
        return verified;
    }
    // The package is kept only after its length and both signatures have been checked.
    m_verified_package = std::move(*package);
    if (progress) {
        progress({.stage = DownloadProgress::Stage::finished,
                  .content_length = std::nullopt,
                  .chunk_length = 0,
                  .downloaded = sink.downloaded()});
    }
    return {};
}

std::expected<void, std::string> Updater::install() {
    const std::unique_lock lock{m_busy, std::try_to_lock};
    if (!lock) {
        return busy();
    }
    if (!m_verified_package || !m_offered) {
        return std::unexpected{std::string{"no verified update to install: download it first"}};
    }
    struct stat installed {};
    if (::stat(m_installed_file.c_str(), &installed) != 0 || !S_ISREG(installed.st_mode)) {
        return std::unexpected{"cannot install updates: " + m_installed_file.string() +
                               " is not a regular file"};
    }
    // The installed file's permission bits, masked with 0777, are passed to commit. A failed
    // commit also drops the package, so it must be downloaded again.
    if (auto committed = m_verified_package->commit(installed.st_mode & 0777); !committed) {
        m_verified_package.reset();
        return std::unexpected{"cannot install the update: " + committed.error()};
    }
    // Until the restart, the installed version is what a check compares against.
    m_current_version = m_offered->version_text;
    // Both are cleared, so a second install fails until the next check and download.
    m_verified_package.reset();
    m_offered.reset();
    return {};
}

} // namespace trellis
