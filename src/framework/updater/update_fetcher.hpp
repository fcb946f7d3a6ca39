#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace trellis {

// Receives a download as it arrives.
class DownloadSink {
public:
    virtual ~DownloadSink() = default;
    // Once, before any bytes: the length the server announced, if it did. An error stops the download before
    // its body is read.
    [[nodiscard]] virtual std::expected<void, std::string>
    started(std::optional<std::uint64_t> content_length) = 0;
    // An error stops the download.
    [[nodiscard]] virtual std::expected<void, std::string> received(std::string_view bytes) = 0;
};

// HTTPS GET for the updater. Blocking; called on worker threads, one request at a time.
class UpdateFetcher {
public:
    virtual ~UpdateFetcher() = default;
    // The whole body, refused when it is longer than `limit` bytes.
    [[nodiscard]] virtual std::expected<std::string, std::string> fetch_text(const std::string& url,
                                                                             std::size_t limit) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> download(const std::string& url,
                                                                    DownloadSink& sink) = 0;
    // Ends the requests in progress with an error, and every later one at once: the application is ending
    // and must not wait for the network.
    [[trellis::any_thread]] virtual void cancel() = 0;
};

} // namespace trellis
