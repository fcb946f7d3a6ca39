#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/values/base64.hpp"

namespace trellis::testing {

// tests/fixtures/updater: a test key pair ("test"), a second one ("other") and package.bin signed with them.
inline std::string updater_fixture(const std::string& name) {
    std::ifstream in{std::filesystem::path{TRELLIS_UPDATER_FIXTURES} / name, std::ios::binary};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string base64_of(const std::string& text) {
    return base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

} // namespace trellis::testing
