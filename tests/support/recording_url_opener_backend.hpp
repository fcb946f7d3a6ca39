#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "framework/facilities/url_opener.hpp"

namespace trellis::testing {

// A desktop that records what it is asked to open and answers with `failure` when one is set.
class RecordingUrlOpenerBackend final : public UrlOpenerBackend {
public:
    std::expected<void, std::string> open(const std::string& url) override {
        opened.push_back(url);
        if (failure) {
            return std::unexpected{*failure};
        }
        return {};
    }

    std::vector<std::string> opened;
    std::optional<std::string> failure;
};

} // namespace trellis::testing
