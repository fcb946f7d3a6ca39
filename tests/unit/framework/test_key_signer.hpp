#pragma once

#include <array>
#include <string>
#include <string_view>

#include <sodium.h>

#include "framework/updater/minisign.hpp"
#include "unit/framework/updater_fixtures.hpp"

namespace trellis::testing {

// What `minisign -S -s test.key -t <trusted comment>` writes for `content` (Ed25519 is deterministic, so the
// very same bytes): lets a test sign any package with any trusted comment.
inline std::string sign_with_test_key(std::string_view content, std::string_view trusted_comment) {
    // The key file's second line: algorithm, KDF and checksum names, KDF salt and limits (unused: the test
    // key has no password), then the key id, the Ed25519 secret key and a checksum.
    const auto key_file = updater_fixture("test.key");
    const auto key_line_start = key_file.find('\n') + 1;
    const auto secret =
        decode_base64(std::string_view{key_file}.substr(key_line_start,
                                                        key_file.find('\n', key_line_start) - key_line_start))
            .value();
    const std::string_view key_id = std::string_view{secret}.substr(54, 8);
    const auto* secret_key = reinterpret_cast<const unsigned char*>(secret.data() + 62);

    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(content.data()),
                       content.size(), nullptr, 0);
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), secret_key);
    const std::string signature_bytes{reinterpret_cast<const char*>(signature.data()), signature.size()};
    const std::string signed_comment = signature_bytes + std::string{trusted_comment};
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                         secret_key);

    return "untrusted comment: signature from minisign secret key\n" +
           base64_of("ED" + std::string{key_id} + signature_bytes) +
           "\ntrusted comment: " + std::string{trusted_comment} + "\n" +
           base64_of(std::string{reinterpret_cast<const char*>(global.data()), global.size()}) + "\n";
}

} // namespace trellis::testing
