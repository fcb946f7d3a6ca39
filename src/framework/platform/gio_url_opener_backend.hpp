#pragma once

#include "framework/facilities/url_opener.hpp"

namespace trellis::platform {

// Opens a URL with the program the desktop associates with its scheme (GIO's default handler), which GIO
// starts with the URL as one argument; no shell is involved. A program started for it runs in a session of
// its own, out of reach of signals meant for the shell's process group or terminal.
class GioUrlOpenerBackend final : public UrlOpenerBackend {
public:
    [[nodiscard]] std::expected<void, std::string> open(const std::string& url) override;
};

} // namespace trellis::platform
