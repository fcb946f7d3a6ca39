/*
 * Checks base64_encode against the padded standard vectors and its two highest digits.
 */
#include <gtest/gtest.h>
#include <string>
#include <string_view>

#include "framework/values/base64.hpp"

namespace {

std::string encode(std::string_view text) {
    // Views the text's chars as bytes without copying them.
    return trellis::base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(Base64, EncodesTheRfc4648VectorsWithPadding) {
    EXPECT_EQ(encode(""), "");
    EXPECT_EQ(encode("f"), "Zg==");
    EXPECT_EQ(encode("fo"), "Zm8=");
    EXPECT_EQ(encode("foo"), "Zm9v");
    EXPECT_EQ(encode("foob"), "Zm9vYg==");
    EXPECT_EQ(encode("fooba"), "Zm9vYmE=");
    EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
}

TEST(Base64, UsesPlusAndSlashForTheHighestDigits) {
    // The bits 111110 111111 111110 111111 give digits 62, 63, 62, 63, written as "+/+/".
    const std::uint8_t bytes[] = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(trellis::base64_encode(bytes), "+/+/");
}

} // namespace
