#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace trellis {

// The UrlOpener's desktop side: hands a URL to the desktop's default handler for its scheme.
class UrlOpenerBackend {
public:
    virtual ~UrlOpenerBackend() = default;
    [[nodiscard]] virtual std::expected<void, std::string> open(const std::string& url) = 0;
};

// Only web and mail links leave the application: any other scheme could start a local program or open a
// local file on a page's say-so.
[[nodiscard]] std::expected<void, std::string> check_openable_url(std::string_view url);

// Opens http, https and mailto links with the desktop's default handler. The shell extension registers one
// as application state; UI thread only.
class UrlOpener {
public:
    explicit UrlOpener(std::shared_ptr<UrlOpenerBackend> backend);

    [[nodiscard]] std::expected<void, std::string> open(std::string_view url) const;

private:
    std::shared_ptr<UrlOpenerBackend> m_backend;
};

// Opens `url` with `opener`, the application's registered URL opener: null when there is none, which is an
// error the caller reports like any failure to open.
[[nodiscard]] std::expected<void, std::string> open_with(const UrlOpener* opener, std::string_view url);

} // namespace trellis
