#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace trellis {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{}; // Ed25519
};

// Only the prehashed form, which signs the BLAKE2b-512 hash of the file: the older form signs the file
// itself, which a verifier would have to hold whole in memory.
struct MinisignSignature {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{}; // over signature and trusted comment
};

// The key file's text ("untrusted comment: ...", then the base64 key line) or the key line alone.
[[nodiscard]] std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// The text of a .minisig file: untrusted comment, signature line, trusted comment, global signature. The
// older whole-file form is refused.
[[nodiscard]] std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// The key id as minisign prints it (16 upper-case hex digits).
std::string format_key_id(const MinisignKeyId& key_id);

// Standard base64 with padding, whole text; nullopt-like error when it is not.
[[nodiscard]] std::expected<std::string, std::string> decode_base64(std::string_view text);

// Whether the signature is made with `key` and its trusted comment is the one signed with it; needs no file.
[[nodiscard]] std::expected<void, std::string> verify_trusted_comment(const MinisignPublicKey& key,
                                                                      const MinisignSignature& signature);

// Checks a file, fed in pieces, against a signature and the public key it must have been made with.
class MinisignVerifier {
public:
    // Fails at once when the signature names another key.
    [[nodiscard]] static std::expected<MinisignVerifier, std::string>
    create(const MinisignPublicKey& key, const MinisignSignature& signature);

    MinisignVerifier(MinisignVerifier&&) noexcept;
    MinisignVerifier& operator=(MinisignVerifier&&) noexcept;
    ~MinisignVerifier();

    void update(std::string_view bytes);

    // Verifies the file's signature, then the trusted comment's.
    [[nodiscard]] std::expected<void, std::string> finish();

private:
    struct State;
    explicit MinisignVerifier(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace trellis
