// SPDX-License-Identifier: Apache-2.0
#include "shared/fixed_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FixedText, CutsExactlyAtTheFieldSize) {
    struct Case {
        std::string text;
        std::string expected;
        bool fits;
    };
    const Case cases[] = {
        {"", "", true},
        {"abcd", "abcd", true},    // N - 1 characters: the whole field
        {"abcde", "abcd", false},  // one more is cut
        {"192.168.100.200", "192.", false},
        {std::string("ab\0cd", 5), "ab", true},  // a zero byte ends the text
    };
    for (const Case& c : cases) {
        FixedText<5> t;
        EXPECT_EQ(t.assign(c.text), c.fits) << c.text;
        EXPECT_EQ(t.view(), c.expected);
        EXPECT_EQ(t.size(), c.expected.size());
        EXPECT_EQ(t.c_str()[t.size()], '\0');
    }
}

TEST(FixedText, AppendStopsAtCapacity) {
    FixedText<8> t("abc");
    EXPECT_TRUE(t.append("de"));
    EXPECT_FALSE(t.append("fghij"));
    EXPECT_EQ(t.view(), "abcdefg");
    EXPECT_FALSE(t.append("x"));
    EXPECT_EQ(t.view(), "abcdefg");
    t.clear();
    EXPECT_TRUE(t.empty());
    EXPECT_TRUE(t.append(""));
    EXPECT_EQ(t.size(), 0u);
}

TEST(FixedText, AssignFromItsOwnContent) {
    FixedText<16> t("0123456789");
    t.assign(t.view().substr(3));
    EXPECT_EQ(t.view(), "3456789");
}

TEST(FixedText, ComparesAsText) {
    FixedText<8> a("abc");
    FixedText<8> b("abd");
    EXPECT_EQ(a, "abc");
    EXPECT_NE(a, "abcd");
    EXPECT_LT(a, b);
    EXPECT_EQ(FixedText<4>("abcdef"), "abc");
    EXPECT_TRUE(a.contains("bc"));
    EXPECT_FALSE(a.contains("cb"));
}

}  // namespace
