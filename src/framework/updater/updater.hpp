#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "framework/facilities/replacement_file.hpp"
#include "framework/updater/minisign.hpp"
#include "framework/updater/update_fetcher.hpp"
#include "framework/updater/update_manifest.hpp"
#include "framework/values/semantic_version.hpp"

namespace trellis {

struct UpdaterSettings {
    std::vector<std::string> endpoints; // https URLs of the manifest, tried in order
    MinisignPublicKey public_key;
};

// Reads the "updater" settings entry: {"endpoints": ["https://..."], "pubkey": "<base64 of the minisign
// public key file>"}.
[[nodiscard]] std::expected<UpdaterSettings, std::string> read_updater_settings(const nlohmann::json& entry);

struct UpdateOffer {
    std::string version;
    std::string current_version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
};

struct DownloadProgress {
    enum class Stage { started, progress, finished };
    Stage stage = Stage::started;
    std::optional<std::uint64_t> content_length; // started only
    std::uint64_t chunk_length = 0;
    std::uint64_t downloaded = 0;
};

using DownloadProgressListener = std::function<void(const DownloadProgress&)>;

// The most a package may be, whatever the manifest says: the executable it replaces is a few megabytes.
inline constexpr std::uint64_t update_package_ceiling = 128ULL * 1024 * 1024;

// Self-update of one installed file (the executable): check offers only a newer version than the running
// one, and only when the signature's authenticated trusted comment names that very version; download
// streams the package to a file beside the installed one, no longer than the manifest's size (or the
// ceiling), and verifies its signature against the update key as it arrives; install then puts it in place
// with one rename. Nothing is installed unverified. Thread-safe; one operation at a time.
class Updater {
public:
    Updater(UpdaterSettings settings, std::shared_ptr<UpdateFetcher> fetcher,
            std::filesystem::path installed_file, std::string current_version);

    [[nodiscard]] std::expected<std::optional<UpdateOffer>, std::string> check();
    [[nodiscard]] std::expected<void, std::string> download(const DownloadProgressListener& progress);
    [[nodiscard]] std::expected<void, std::string> install();

private:
    [[nodiscard]] std::expected<UpdateManifest, std::string> fetch_manifest();

    UpdaterSettings m_settings;
    std::shared_ptr<UpdateFetcher> m_fetcher;
    std::filesystem::path m_installed_file;
    std::string m_current_version;

    std::mutex m_busy;
    std::optional<UpdateManifest> m_offered;
    std::optional<ReplacementFile> m_verified_package;
};

} // namespace trellis
