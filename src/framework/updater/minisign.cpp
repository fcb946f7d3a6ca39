/*
 * Reads minisign public keys and signatures from their text form and checks them with libsodium's
 * Ed25519 and BLAKE2b functions. Parsing runs the text through split_lines and decode_base64, then
 * copies fixed offsets into byte arrays. check_key requires libsodium to start and the signature's
 * key id to match the key's. verify_trusted_comment checks the global signature without the file.
 * MinisignVerifier hashes the file in pieces: call create first, then update for each piece in
 * order, then finish, which checks the file's signature and then the trusted comment's.
 */
#include "framework/updater/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <sodium.h>

namespace trellis {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The text's lines, each without its line feed (and a carriage return before it).
std::vector<std::string_view> split_lines(std::string_view text) {
    // A trailing line feed adds no empty last line: "a\nb\n" gives "a" and "b". Blank lines in the
    // middle are kept: "a\n\nb" gives "a", "" and "b". This keeps the line positions of a .minisig
    // fixed.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool ensure_sodium() {
    // sodium_init returns 0 when it starts the library and 1 when the library was already started,
    // so any non-negative result means ready and callers may call this repeatedly.
    return sodium_init() >= 0;
}

// The library is ready and the signature names the key.
std::expected<void, std::string> check_key(const MinisignPublicKey& key, const MinisignSignature& signature) {
    if (!ensure_sodium()) {
        return std::unexpected{std::string{"the cryptography library cannot start"}};
    }
    if (signature.key_id != key.key_id) {
        return std::unexpected{"the package is signed with key " + format_key_id(signature.key_id) +
                               ", not with the update key " + format_key_id(key.key_id)};
    }
    return {};
}

} // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
    if (!ensure_sodium()) {
        return std::unexpected{std::string{"the cryptography library cannot start"}};
    }
    // Each four base64 characters give at most three bytes, and three more leave room for a final
    // partial group. A 56-character key line gets a 45-byte buffer, which holds the 42 bytes a key
    // needs.
    std::string decoded(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    const int result =
        sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), text.data(),
                          text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL);
    // A zero result is not enough on its own: the end pointer must also reach the end of the text,
    // so the whole text has to be consumed as base64.
    if (result != 0 || end != text.data() + text.size()) {
        return std::unexpected{std::string{"not valid base64"}};
    }
    decoded.resize(length);
    return decoded;
}

std::string format_key_id(const MinisignKeyId& key_id) {
    // minisign prints the id as a little-endian number.
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Walking the bytes from last to first prints the little-endian number's high byte first. An
    // id whose first byte is 0xAB and whose other seven are zero prints as 00000000000000AB.
    for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
        text.push_back(digits[*byte >> 4]);
        text.push_back(digits[*byte & 0x0F]);
    }
    return text;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
    auto lines = split_lines(text);
    if (!lines.empty() && lines.front().starts_with(untrusted_prefix)) {
        lines.erase(lines.begin());
    }
    if (lines.empty()) {
        return std::unexpected{std::string{"the public key has no key line"}};
    }
    const auto decoded = decode_base64(lines.front());
    // A decoded key line is 42 bytes: the algorithm "Ed", the 8-byte key id at offset 2 and the
    // 32-byte key at offset 10.
    if (!decoded || decoded->size() != 42 || !decoded->starts_with("Ed")) {
        return std::unexpected{std::string{"the public key is not a minisign Ed25519 key"}};
    }
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), decoded->data() + 2, key.key_id.size());
    std::memcpy(key.key.data(), decoded->data() + 10, key.key.size());
    return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
    const auto lines = split_lines(text);
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return std::unexpected{std::string{"the signature is not in minisign's format"}};
    }
    const auto signature_line = decode_base64(lines[1]);
    // 74 bytes are the two algorithm bytes, the 8-byte key id at offset 2 and the 64-byte
    // signature at offset 10.
    if (!signature_line || signature_line->size() != 74) {
        return std::unexpected{std::string{"the signature line is not a minisign signature"}};
    }
    MinisignSignature signature;
    const auto algorithm = signature_line->substr(0, 2);
    // Only "ED", the form whose signature covers the file's BLAKE2b-512 hash, matches what finish
    // checks. Any other pair of bytes is quoted in the error.
    if (algorithm == "Ed") {
        return std::unexpected{
            std::string{"the signature is in the legacy form that signs the whole file: only prehashed "
                        "signatures are accepted"}};
    }
    if (algorithm != "ED") {
        return std::unexpected{"unsupported signature algorithm \"" + algorithm + "\""};
    }
    std::memcpy(signature.key_id.data(), signature_line->data() + 2, signature.key_id.size());
    std::memcpy(signature.signature.data(), signature_line->data() + 10, signature.signature.size());
    signature.trusted_comment = std::string{lines[2].substr(trusted_prefix.size())};
    const auto global = decode_base64(lines[3]);
    if (!global || global->size() != signature.global_signature.size()) {
        return std::unexpected{std::string{"the trusted comment's signature is malformed"}};
    }
    std::memcpy(signature.global_signature.data(), global->data(), global->size());
    return signature;
}

std::expected<void, std::string> verify_trusted_comment(const MinisignPublicKey& key,
                                                        const MinisignSignature& signature) {
    if (auto usable = check_key(key, signature); !usable) {
        return std::unexpected{usable.error()};
    }
    // The global signature covers the 64 signature bytes followed directly by the comment text,
    // with no separator. An altered comment fails here, and so does a signature taken from another
    // file.
    std::string signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0) {
        return std::unexpected{std::string{"the signature's trusted comment has been altered"}};
    }
    return {};
}

// The key and signature are copied in, so the caller's copies may go away after create.
struct MinisignVerifier::State {
    MinisignPublicKey key;
    MinisignSignature signature;
    crypto_generichash_state hash{};
};

MinisignVerifier::MinisignVerifier(std::unique_ptr<State> state) : m_state{std::move(state)} {}
MinisignVerifier::MinisignVerifier(MinisignVerifier&&) noexcept = default;
MinisignVerifier& MinisignVerifier::operator=(MinisignVerifier&&) noexcept = default;
MinisignVerifier::~MinisignVerifier() = default;

std::expected<MinisignVerifier, std::string> MinisignVerifier::create(const MinisignPublicKey& key,
                                                                      const MinisignSignature& signature) {
    if (auto usable = check_key(key, signature); !usable) {
        return std::unexpected{usable.error()};
    }
    auto state = std::make_unique<State>();
    state->key = key;
    state->signature = signature;
    // This is an unkeyed 64-byte BLAKE2b digest, the hash that the prehashed "ED" form signs.
    crypto_generichash_init(&state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
    return MinisignVerifier{std::move(state)};
}

void MinisignVerifier::update(std::string_view bytes) {
    crypto_generichash_update(&m_state->hash, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
}

std::expected<void, std::string> MinisignVerifier::finish() {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&m_state->hash, digest.data(), digest.size());
    // The file's signature is checked before the comment's, so a changed file is reported as such
    // even when its comment is intact.
    if (crypto_sign_verify_detached(m_state->signature.signature.data(), digest.data(), digest.size(),
                                    m_state->key.key.data()) != 0) {
        return std::unexpected{
            std::string{"the package's signature does not match: the package is not the one "
                        "that was signed"}};
    }
    return verify_trusted_comment(m_state->key, m_state->signature);
}

} // namespace trellis
