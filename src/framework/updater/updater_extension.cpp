/*
 * Exposes an Updater to the pages as the "updater" extension. initialize reads the settings entry
 * and builds the Updater with the app's package version. handle_command maps a command name to one
 * of four static operations and runs it on the app's worker pool, answering the call with a JSON
 * value or the error text. While a download runs, its progress goes to the pages as
 * updater_download_event events, and on_exit cancels the shared fetcher.
 */
#include "framework/updater/updater_extension.hpp"

#include "framework/updater/updater.hpp"

namespace trellis {
namespace {

// Turns one progress report into its event payload; a content length that is not known goes out as
// null.
nlohmann::json to_json(const DownloadProgress& progress) {
    switch (progress.stage) {
    case DownloadProgress::Stage::started:
        return {{"event", "started"},
                {"contentLength", progress.content_length ? nlohmann::json(*progress.content_length)
                                                          : nlohmann::json(nullptr)}};
    case DownloadProgress::Stage::progress:
        return {{"event", "progress"},
                {"chunkLength", progress.chunk_length},
                {"downloaded", progress.downloaded}};
    case DownloadProgress::Stage::finished:
        // finished leaves the switch for the shared return below, so every path through the
        // function returns a payload.
        break;
    }
    return {{"event", "finished"}, {"downloaded", progress.downloaded}};
}

// An absent offer, meaning no newer version, answers null; otherwise the notes go out under
// "body", and a missing date or missing notes go out as null.
nlohmann::json to_json(const std::optional<UpdateOffer>& offer) {
    if (!offer) {
        return nullptr;
    }
    const auto text = [](const std::optional<std::string>& value) {
        return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
    };
    return {{"version", offer->version},
            {"currentVersion", offer->current_version},
            {"date", text(offer->date)},
            {"body", text(offer->notes)}};
}

// Resolves the call with the value or rejects it with the error text; the call is consumed on
// either path.
void answer(InvokeCall& call, const std::expected<nlohmann::json, std::string>& result) {
    if (result) {
        std::move(call).resolve(*result);
    } else {
        std::move(call).reject(result.error());
    }
}

class UpdaterExtension final : public Extension {
public:
    UpdaterExtension(std::shared_ptr<UpdateFetcher> fetcher, std::filesystem::path installed_file)
        : m_fetcher{std::move(fetcher)}, m_installed_file{std::move(installed_file)} {}

    std::string_view name() const override { return "updater"; }

    std::expected<void, std::string> initialize(const AppHandle& app,
                                                const nlohmann::json& settings) override {
        auto read = read_updater_settings(settings);
        if (!read) {
            return std::unexpected{read.error()};
        }
        // Until this succeeds m_updater stays empty, and handle_command declines every command.
        m_updater =
            std::make_shared<Updater>(std::move(*read), m_fetcher, m_installed_file, app.package_version());
        return {};
    }

    bool handle_command(std::string_view command, InvokeCall& call) override {
        using Operation = std::expected<nlohmann::json, std::string> (*)(Updater&, const AppHandle&);
        Operation operation = nullptr;
        if (command == "check") {
            operation = &check;
        } else if (command == "download") {
            operation = &download;
        } else if (command == "install") {
            operation = &install;
        } else if (command == "download_and_install") {
            operation = &download_and_install;
        }
        // Returns false for an unknown command and before a successful initialize, so the call is
        // not answered here.
        if (operation == nullptr || !m_updater) {
            return false;
        }
        // Network and disk work stays off the UI thread.
        const auto app = call.app();
        // The task holds its own shared_ptr to the Updater and owns the moved call, so both
        // outlive this method; the answer is sent from the pool thread.
        app.spawn([updater = m_updater, operation, app, call = std::move(call)]() mutable {
            answer(call, operation(*updater, app));
        });
        return true;
    }

    // An update in progress must not hold the exit up: the pool waits for its task.
    void on_exit(const AppHandle& /*app*/) override { m_fetcher->cancel(); }

private:
    static std::expected<nlohmann::json, std::string> check(Updater& updater, const AppHandle& /*app*/) {
        const auto offer = updater.check();
        if (!offer) {
            return std::unexpected{offer.error()};
        }
        return to_json(*offer);
    }

    // Each report is emitted as it arrives. The listener captures app by reference, which stays
    // valid because the download call returns only when it is done.
    static std::expected<nlohmann::json, std::string> download(Updater& updater, const AppHandle& app) {
        const auto downloaded = updater.download(
            [&](const DownloadProgress& progress) { app.emit(updater_download_event, to_json(progress)); });
        if (!downloaded) {
            return std::unexpected{downloaded.error()};
        }
        return nullptr;
    }

    static std::expected<nlohmann::json, std::string> install(Updater& updater, const AppHandle& /*app*/) {
        const auto installed = updater.install();
        if (!installed) {
            return std::unexpected{installed.error()};
        }
        return nullptr;
    }

    static std::expected<nlohmann::json, std::string> download_and_install(Updater& updater,
                                                                           const AppHandle& app) {
        // Install runs only after a successful download; a failed download's error becomes the
        // answer and install is not attempted.
        if (auto downloaded = download(updater, app); !downloaded) {
            return downloaded;
        }
        return install(updater, app);
    }

    // The same fetcher goes to the Updater in initialize and is cancelled in on_exit.
    std::shared_ptr<UpdateFetcher> m_fetcher;
    std::filesystem::path m_installed_file;
    std::shared_ptr<Updater> m_updater;
};

} // namespace

// Only constructs the extension; the Updater is created later, in initialize.
std::unique_ptr<Extension> make_updater_extension(std::shared_ptr<UpdateFetcher> fetcher,
                                                  std::filesystem::path installed_file) {
    return std::make_unique<UpdaterExtension>(std::move(fetcher), std::move(installed_file));
}

} // namespace trellis
