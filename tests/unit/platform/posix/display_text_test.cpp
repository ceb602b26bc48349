// SPDX-License-Identifier: Apache-2.0
// Text from outside on its way to the screen: which characters are replaced, and which are kept.
#include "platform/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using plat::TextEncoding;
using plat::WithoutControls;

TEST(DisplayText, ControlCharactersAreReplacedAndEverythingElseKept) {
    struct Case {
        const char* name;
        std::string in;
        TextEncoding encoding;
        std::string out;
    };
    const Case cases[] = {
        {"plain version text", "USB_080902_REL9PB", TextEncoding::Utf8, "USB_080902_REL9PB"},
        {"window title sequence", "REL9\x1b]0;owned\x07", TextEncoding::Utf8, "REL9?]0;owned?"},
        {"screen clear", "\x1b[2J\x1b[H", TextEncoding::AnsiCodePage, "?[2J?[H"},
        {"line breaks and tab", "a\r\nb\tc", TextEncoding::Utf8, "a??b?c"},
        {"NUL, backspace and DEL", std::string("x\0y\bz\x7f", 6), TextEncoding::AnsiCodePage,
         "x?y?z?"},
        // In a Windows code page 0x80-0x9F are characters (the euro sign) or lead bytes of one.
        {"CP1252 euro sign kept", "5 \x80", TextEncoding::AnsiCodePage, "5 \x80"},
        {"Big5 character kept", "\xa4\xa4\xa4\xe5", TextEncoding::AnsiCodePage, "\xa4\xa4\xa4\xe5"},
        // In UTF-8 the C1 controls are characters of their own; CSI is one of them.
        {"UTF-8 CSI",
         "a\xc2\x9b"
         "2Jb",
         TextEncoding::Utf8, "a?2Jb"},
        {"UTF-8 NEL", "a\xc2\x85z", TextEncoding::Utf8, "a?z"},
        {"UTF-8 letters kept", "gr\xc3\xbc\xc3\x9f \xe4\xb8\xad \xf0\x9f\x98\x80",
         TextEncoding::Utf8, "gr\xc3\xbc\xc3\x9f \xe4\xb8\xad \xf0\x9f\x98\x80"},
        {"first character after C1 kept", "\xc2\xa0", TextEncoding::Utf8, "\xc2\xa0"},
        // A byte outside any well-formed character could be read as an 8-bit control.
        {"lone 8-bit CSI",
         "a\x9b"
         "2J",
         TextEncoding::Utf8, "a?2J"},
        {"cut sequence", "ok\xe4\xb8", TextEncoding::Utf8, "ok??"},
        {"overlong ESC", "\xc0\x9b", TextEncoding::Utf8, "??"},
        {"surrogate", "\xed\xa0\x80", TextEncoding::Utf8, "???"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", TextEncoding::Utf8, "????"},
        {"empty", "", TextEncoding::Utf8, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithoutControls(c.in, c.encoding), c.out) << c.name;
    }
}

}  // namespace
