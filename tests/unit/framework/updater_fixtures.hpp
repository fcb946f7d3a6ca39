#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "framework/updater/update_manifest.hpp"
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

// The updater's settings entry: one manifest endpoint and the test key.
inline nlohmann::json test_updater_settings(const std::string& manifest_url) {
    return {{"endpoints", {manifest_url}}, {"pubkey", base64_of(updater_fixture("test.pub"))}};
}

// A manifest offering `version` for this build's platform: the package at `package_url`, the text of its
// .minisig file and, when given, its size.
inline nlohmann::json update_manifest(const std::string& version, const std::string& package_url,
                                      const std::string& signature,
                                      std::optional<std::uint64_t> size = std::nullopt) {
    nlohmann::json platform{{"url", package_url}, {"signature", base64_of(signature)}};
    if (size) {
        platform["size"] = *size;
    }
    return {{"version", version}, {"platforms", {{std::string{update_target()}, platform}}}};
}

} // namespace trellis::testing
