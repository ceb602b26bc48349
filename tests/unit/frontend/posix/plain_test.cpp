// SPDX-License-Identifier: Apache-2.0
// The plain front end prints only the status lines its reader has not seen yet, and nothing from
// outside reaches the terminal with its control characters.
#include "frontend/posix/plain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Whatever the device or a file says reaches the terminal without a control character: status
// lines, message boxes and dialog captions.
TEST(PlainFrontEnd, TextFromOutsideReachesTheTerminalWithoutControlCharacters) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    plat::posix::PlainFrontEnd plain(out);
    plat::WindowObject status;
    status.controlKind = plat::ControlKind::Edit;
    status.style = plat::kStyleMultiline;
    status.text = "Current Firmware Version : 80902_REL9\x1b]0;owned\x07\x1b[2J\r\nnext";
    plain.TextChanged(&status, "");
    plat::WindowObject dialog;
    dialog.kind = plat::WindowObject::Kind::Dialog;
    dialog.text = "Caption\x1b[31m";
    plain.DialogOpened(&dialog);
    plat::posix::MessageBoxInfo box;
    box.caption = "Warn\x9b";
    box.text = "line\x1b[H one\r\nline two\x07";
    box.style = {plat::BoxButtons::Ok, plat::BoxIcon::Information, true};
    plain.MessageBoxOpened(box);
    plain.Line("> press \x1b[2JUpgrade");
    std::rewind(out);
    std::string printed;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) printed += static_cast<char>(c);
    std::fclose(out);
    EXPECT_EQ(printed,
              "status: Current Firmware Version : 80902_REL9?]0;owned??[2J\n"
              "status: next\n"
              "dialog: Caption?[31m\n"
              "message box \"Warn\xe2\x80\xba\" (information icon) [OK]\n"
              "  line?[H one\n"
              "  line two?\n"
              "> press ?[2JUpgrade\n");
}

TEST(PlainStatusLines, OnlyWhatTheReaderHasNotSeenIsPrinted) {
    struct Case {
        const char* name;
        std::string before, after;
        std::vector<std::string> printed;
    };
    const std::vector<Case> cases = {
        {"first line", "", "hello", {"hello"}},
        {"appended line", "a\r\nb", "a\r\nb\r\nc", {"c"}},
        {"mark turns only", "x\r\nCatching ...... --", "x\r\nCatching ...... |", {}},
        {"last line replaced", "x\r\nCatching ...... --", "x\r\nError: stop", {"Error: stop"}},
        {"oldest line dropped", "a\r\nb\r\nc", "b\r\nc\r\nd", {"d"}},
        {"cleared", "a\r\nb", "", {}},
        {"rewritten", "a\r\nb", "z", {"z"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::posix::NewStatusLines(c.before, c.after), c.printed) << c.name;
    }
}

}  // namespace
