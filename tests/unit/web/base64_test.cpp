// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>

#include "shared/profile.h"
#include "web/requests.h"

namespace {

TEST(Base64, EncodesTheStandardAlphabetWithPadding) {
    struct Case {
        std::string input;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"admin:tulipcat", "YWRtaW46dHVsaXBjYXQ="},  // 14 bytes, 20 characters
        {"\xFB\xFF\xBF", "+/+/"},                    // the last two characters of the alphabet
        {std::string("ab\0cd", 5), "YWI="},          // a zero-terminated text ends at its zero
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeBase64(c.input), c.expected) << c.input;
    }
}

TEST(Base64, EveryByteValueMapsToItsSixBitGroups) {
    // Each byte b in the middle of 0, b, 0 lands in characters 2 and 3 of its group.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int b = 1; b < 256; ++b) {
        const std::string input = {'\x01', static_cast<char>(b), '\x01'};
        const std::string out = EncodeBase64(input);
        ASSERT_EQ(out.size(), 4u);
        EXPECT_EQ(out[1], alphabet[static_cast<std::size_t>(16 + (b >> 4))]) << b;
        EXPECT_EQ(out[2], alphabet[static_cast<std::size_t>(((b & 15) << 2))]) << b;
        EXPECT_EQ(out[3], 'B') << b;
    }
}

TEST(Base64, TheLongestCredentialsFitTheirFieldWhole) {
    ResetProfile();
    PROC_PROF.WebUserName = std::string(127, 'u');
    PROC_PROF.WebPassword = std::string(127, 'p');
    BuildCredentials();
    const std::string expected = EncodeBase64(std::string(127, 'u') + ":" + std::string(127, 'p'));
    EXPECT_EQ(expected.size(), 340u);
    EXPECT_EQ(PROC_PROF.AuthCredentials, expected);

    // A password typed at the prompt takes effect at the next build.
    PROC_PROF.WebUserName = "admin";
    PROC_PROF.WebPassword = "12345678";
    BuildCredentials();
    EXPECT_EQ(PROC_PROF.AuthCredentials, "YWRtaW46MTIzNDU2Nzg=");
}

}  // namespace
