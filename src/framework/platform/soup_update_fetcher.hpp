#pragma once

#include <filesystem>
#include <optional>

#include <gio/gio.h>

#include "framework/glib/gobject_ptr.hpp"
#include "framework/updater/update_fetcher.hpp"

namespace trellis::platform {

// HTTPS GET with libsoup: certificates and host names are checked, plain http is refused, redirects are
// followed only to https (at most five). Each request runs on the calling thread with a session of its own;
// cancel() ends them all.
class SoupUpdateFetcher final : public UpdateFetcher {
public:
    struct Options {
        // Certificate authorities to trust instead of the system's (tests).
        std::optional<std::filesystem::path> trusted_ca_file;
    };

    SoupUpdateFetcher() = default;
    explicit SoupUpdateFetcher(Options options);

    [[nodiscard]] std::expected<std::string, std::string> fetch_text(const std::string& url,
                                                                     std::size_t limit) override;
    [[nodiscard]] std::expected<void, std::string> download(const std::string& url,
                                                            DownloadSink& sink) override;
    void cancel() override;

private:
    Options m_options;
    glib::GObjectPtr<GCancellable> m_cancellable{g_cancellable_new()};
};

} // namespace trellis::platform
