/*
 * Tests the parsing of minisign keys and signatures and the verifier that takes a package in
 * pieces, all against fixture files of one test key. A prehashed signature passes, while the
 * legacy whole-file form, a signature by another key, a changed package and an edited trusted
 * comment each fail with a fixed text. The local verify helper chains the steps in the order the
 * code needs: parse the key, parse the signature, create a verifier, feed it the package, then
 * finish. It also checks the trusted comment on its own, that the test signer matches the fixture
 * byte for byte, and how malformed texts are refused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/updater/minisign.hpp"
#include "unit/framework/test_key_signer.hpp"
#include "unit/framework/updater_fixtures.hpp"

namespace {

using trellis::testing::updater_fixture;

// Answers the first error met on the way, so a test sees the text of whichever step refused.
std::expected<void, std::string> verify(const std::string& key_file, const std::string& signature_file,
                                        const std::string& package) {
    const auto key = trellis::parse_minisign_public_key(key_file);
    const auto signature = trellis::parse_minisign_signature(signature_file);
    if (!key || !signature) {
        // When both parses fail, the key's error wins, because the condition tests the key first.
        return std::unexpected{!key ? key.error() : signature.error()};
    }
    // A refusal from create is returned before any byte of the package is fed in.
    auto verifier = trellis::MinisignVerifier::create(*key, *signature);
    if (!verifier) {
        return std::unexpected{verifier.error()};
    }
    // In uneven pieces, as a download arrives.
    for (std::size_t offset = 0; offset < package.size(); offset += 7) {
        // substr shortens the last piece to what remains: a 20-byte package goes in as pieces of
        // 7, 7 and 6 bytes.
        verifier->update(std::string_view{package}.substr(offset, 7));
    }
    // Only finish gives the verdict on the package itself; update returns nothing to check.
    return verifier->finish();
}

TEST(Minisign, VerifiesPrehashedSignaturesOfTheTestKeyAndRefusesTheLegacyForm) {
    const auto key = updater_fixture("test.pub");
    const auto package = updater_fixture("package.bin");
    EXPECT_TRUE(verify(key, updater_fixture("package.bin.minisig"), package).has_value());
    // The older form signs the whole file, which would have to be held in memory to be checked.
    EXPECT_EQ(
        verify(key, updater_fixture("package.bin.legacy.minisig"), package),
        std::unexpected{std::string{
            "the signature is in the legacy form that signs the whole file: only prehashed signatures are "
            "accepted"}});
    // The key id prints as 16 hex digits, the same text the other-key refusal quotes as the update
    // key.
    EXPECT_EQ(trellis::format_key_id(trellis::parse_minisign_public_key(key)->key_id), "5C5244FA2534970D");
    // The key line alone is a key too.
    EXPECT_TRUE(
        verify(key.substr(key.find('\n') + 1), updater_fixture("package.bin.minisig"), package).has_value());
}

TEST(Minisign, RefusesAlteredPackagesCommentsAndOtherKeys) {
    const auto key = updater_fixture("test.pub");
    const auto signature = updater_fixture("package.bin.minisig");
    auto package = updater_fixture("package.bin");

    // The expected text is built from other.pub's parsed id, so it names the key that signed the
    // package and then the update key.
    EXPECT_EQ(verify(key, updater_fixture("package.bin.other-key.minisig"), package),
              std::unexpected{"the package is signed with key " +
                              trellis::format_key_id(
                                  trellis::parse_minisign_public_key(updater_fixture("other.pub"))->key_id) +
                              ", not with the update key 5C5244FA2534970D"});

    const std::string not_signed =
        "the package's signature does not match: the package is not the one that was signed";
    // One byte more and one byte fewer both give the same mismatch text as a changed package.
    EXPECT_EQ(verify(key, signature, package + "x"), std::unexpected{not_signed});
    EXPECT_EQ(verify(key, signature, package.substr(0, package.size() - 1)), std::unexpected{not_signed});

    auto altered_comment = signature;
    // Both version strings are 13 characters long, so the file keeps its layout and only the
    // comment's content differs; the refusal must come from the comment's own signature, not from
    // parsing.
    altered_comment.replace(altered_comment.find("version:2.4.0"), 13, "version:9.9.9");
    EXPECT_EQ(verify(key, altered_comment, package),
              std::unexpected{std::string{"the signature's trusted comment has been altered"}});
}

// verify_trusted_comment needs only the parsed key and signature, so a comment can be checked
// before any package is fetched.
TEST(Minisign, ChecksTheTrustedCommentWithoutThePackage) {
    const auto key = *trellis::parse_minisign_public_key(updater_fixture("test.pub"));
    const auto signature = updater_fixture("package.bin.minisig");
    EXPECT_TRUE(trellis::verify_trusted_comment(key, *trellis::parse_minisign_signature(signature)));

    auto altered_comment = signature;
    altered_comment.replace(altered_comment.find("version:2.4.0"), 13, "version:9.9.9");
    EXPECT_EQ(trellis::verify_trusted_comment(key, *trellis::parse_minisign_signature(altered_comment)),
              std::unexpected{std::string{"the signature's trusted comment has been altered"}});
    const auto other_key = trellis::verify_trusted_comment(
        key, *trellis::parse_minisign_signature(updater_fixture("package.bin.other-key.minisig")));
    ASSERT_FALSE(other_key);
    // Only the start of the text is checked here; the full other-key text is checked in the test
    // above.
    EXPECT_THAT(other_key.error(), ::testing::StartsWith("the package is signed with key "));
}

// Signing the fixture package with the fixture's trusted comment must give exactly the fixture's
// bytes.
TEST(Minisign, TheTestSignerWritesWhatMinisignWrites) {
    EXPECT_EQ(trellis::testing::sign_with_test_key(updater_fixture("package.bin"), "version:2.4.0"),
              updater_fixture("package.bin.minisig"));
}

TEST(Minisign, RefusesTextsThatAreNotKeysOrSignatures) {
    const auto signature = updater_fixture("package.bin.minisig");
    // Returns the first count lines, each with its newline: every find starts where the last
    // newline ended, and +1 steps past it.
    const auto lines_of = [&](std::size_t count) {
        std::size_t end = 0;
        for (std::size_t line = 0; line < count; ++line) {
            end = signature.find('\n', end) + 1;
        }
        return signature.substr(0, end);
    };
    // Three lines stop before the trusted comment's signature, which gives a format error; adding
    // AAAA as a fourth line gives a too-short signature, which gives the malformed text.
    const std::vector<std::pair<std::string, std::string>> malformed{
        {"", "the signature is not in minisign's format"},
        {lines_of(3), "the signature is not in minisign's format"},
        {"untrusted comment: x\nnot base64!\ntrusted comment: y\nAAAA\n",
         "the signature line is not a minisign signature"},
        {"untrusted comment: x\nRWQNlzQl+kRSXPv9sk1CESGVK4+b3dbrfAZykYk7h66QfQ0qI0YndIXV\ntrusted comment: "
         "y\nAAAA\n",
         "the signature line is not a minisign signature"},
        {lines_of(3) + "AAAA\n", "the trusted comment's signature is malformed"},
    };
    for (const auto& [text, error] : malformed) {
        const auto parsed = trellis::parse_minisign_signature(text);
        // The input text is streamed so that a failing case names itself.
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error(), error);
    }
    // Only the refusal is checked, not its text: for an empty text, a key line far too short, and
    // a whole signature file.
    EXPECT_FALSE(trellis::parse_minisign_public_key("").has_value());
    EXPECT_FALSE(trellis::parse_minisign_public_key("untrusted comment: x\nAAAA\n").has_value());
    EXPECT_FALSE(trellis::parse_minisign_public_key(signature).has_value());
}

} // namespace
