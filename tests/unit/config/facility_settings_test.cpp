/*
 * Checks the facility settings compiled into the context. Only deep-link and updater have entries,
 * deep-link names its scheme, and the updater has one HTTPS endpoint with no unsafe options. The
 * updater's public key must decode into the layout of a minisign key file. A small decoder for
 * unpadded base64 lets the test look inside that key.
 */
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "config/compiled_context.hpp"

namespace varnu::config {
namespace {

using nlohmann::json;

// Standard base64 without padding, as the key is written; nothing on any other input.
std::optional<std::string> decode_unpadded_base64(std::string_view text) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t buffer = 0;
    int bits = 0;
    // Each character adds six bits to buffer; once eight or more are held, the top eight come out
    // as a byte, and fewer than eight left at the end are dropped. '=' is not in the alphabet, so
    // padded text answers nullopt.
    for (const char c : text) {
        const auto value = alphabet.find(c);
        if (value == std::string_view::npos) {
            return std::nullopt;
        }
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    return bytes;
}

const trellis::FacilitySettings& settings() {
    static const auto built = generated_context().config.facilities;
    return built;
}

TEST(FacilitySettings, OnlyDeepLinkAndUpdaterHaveEntries) {
    EXPECT_EQ(settings().size(), 2u);
    const auto context = generated_context();
    for (const auto facility :
         {"shell", "notification", "process", "window-state", "core:window", "window", ""}) {
        // Facilities with no entry, and the empty name, answer JSON null instead of failing.
        EXPECT_TRUE(context.facility_settings(facility).is_null()) << facility;
    }
    EXPECT_EQ(context.facility_settings("deep-link"), settings().at("deep-link"));
}

TEST(FacilitySettings, DeepLinkNamesTheSchemeAndAnEmptyMobileList) {
    const auto& deep_link = settings().at("deep-link");
    // Objects write their members in key order.
    EXPECT_EQ(deep_link.dump(), R"({"desktop":{"schemes":["varnu"]},"mobile":[]})");
}

TEST(FacilitySettings, UpdaterFetchesOneHttpsEndpoint) {
    const auto& updater = settings().at("updater");
    ASSERT_TRUE(updater.is_object());
    // Members come out in key order, so endpoints being first shows that no member sorts before
    // it.
    EXPECT_EQ(updater.begin().key(), "endpoints");
    const auto& endpoints = updater.at("endpoints");
    ASSERT_TRUE(endpoints.is_array());
    ASSERT_EQ(endpoints.size(), 1u);
    const auto endpoint = endpoints[0].get<std::string>();
    EXPECT_TRUE(endpoint.starts_with("https://updates.varnu.example/")) << endpoint;
    EXPECT_TRUE(endpoint.ends_with("/storage/v1/object/public/downloads/latest.json")) << endpoint;
    EXPECT_EQ(endpoint.find("{{"), std::string::npos);
    for (const auto* unsafe : {"dangerousInsecureTransportProtocol", "dangerousAcceptInvalidCerts",
                               "dangerousAcceptInvalidHostnames", "windows"}) {
        EXPECT_FALSE(updater.contains(unsafe)) << unsafe;
    }
}

TEST(FacilitySettings, UpdaterKeyIsAMinisignPublicKeyFile) {
    const auto pubkey = settings().at("updater").at("pubkey").get<std::string>();
    // 152 characters at six bits each are 912 bits, exactly 114 bytes with nothing left over.
    EXPECT_EQ(pubkey.size(), 152u);
    const auto text = decode_unpadded_base64(pubkey);
    ASSERT_TRUE(text) << "not unpadded base64 on one line";
    ASSERT_EQ(text->size(), 114u);

    const auto first_break = text->find('\n');
    ASSERT_EQ(first_break, 56u);
    EXPECT_TRUE(text->starts_with("untrusted comment: "));
    // The first line is 56 bytes with its newline at index 56, so the key line starts at 57; at 57
    // bytes it is 56 characters plus a newline.
    const auto key_line = text->substr(57);
    ASSERT_EQ(key_line.size(), 57u);
    EXPECT_EQ(key_line.back(), '\n');

    // The key line: "Ed", an 8-byte key id and a 32-byte Ed25519 public key; base64 with its padding
    // stripped decodes the same.
    auto key_base64 = key_line.substr(0, 56);
    ASSERT_TRUE(key_base64.ends_with('=') == false);
    const auto key = decode_unpadded_base64(key_base64);
    ASSERT_TRUE(key);
    // 56 characters decode to 42 bytes: 2 for "Ed", 8 for the key id and 32 for the key.
    ASSERT_EQ(key->size(), 42u);
    EXPECT_EQ(key->substr(0, 2), "Ed");
}

} // namespace
} // namespace varnu::config
