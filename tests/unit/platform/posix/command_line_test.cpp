// SPDX-License-Identifier: Apache-2.0
// How the POSIX backend splits a command line for StartHiddenProcess: by the documented rules of
// the Microsoft C runtime. That splitting is the independent check of JoinCommandLine: every
// word a joined line carries must come back unchanged.
#include "platform/posix/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system.h"

namespace {

TEST(SplitCommandLine, SplitsAsWindowsDoes) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"arp -d 192.168.1.254", {"arp", "-d", "192.168.1.254"}},
        {"  a\t\tb  ", {"a", "b"}},
        {R"(/t/arj32 x -y -gmixtures:59317460 files.arj)",
         {"/t/arj32", "x", "-y", "-gmixtures:59317460", "files.arj"}},
        {R"(p "a b" "c;d" e;f)", {"p", "a b", "c;d", "e;f"}},
        {R"(p "" x)", {"p", "", "x"}},
        {R"(p a"b c"d)", {"p", "ab cd"}},
        {R"(p "ab\"c" "\\" d)", {"p", "ab\"c", "\\", "d"}},
        {R"(p a\\\b d"e f"g h)", {"p", "a\\\\\\b", "de fg", "h"}},
        {R"(p a\\\"b c d)", {"p", "a\\\"b", "c", "d"}},
        {R"(p a\\\\"b c" d e)", {"p", "a\\\\b c", "d", "e"}},
        // Two quotes inside a group give one, and the group goes on.
        {R"(p a"b"" c d)", {"p", "ab\" c d"}},
        {R"(p "x""y" z)", {"p", "x\"y", "z"}},
        {R"(p "unclosed  group)", {"p", "unclosed  group"}},
        {R"(p trailing\)", {"p", "trailing\\"}},
        // The program name knows no backslash escapes; quotes only group there.
        {R"("C:\Program Files\x\" y)", {"C:\\Program Files\\x\\", "y"}},
        {R"(C:\dir\"quoted part"\prog a)", {"C:\\dir\\quoted part\\prog", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(plat::SplitCommandLine(c.line), c.words);
    }
}

TEST(JoinCommandLine, EveryWordComesBackUnchanged) {
    const std::vector<std::string> programs = {
        R"(C:\Documents and Settings\op\Desktop\arj32)",
        "/home/op/my tools/arj32",
        "/opt/Tool/arj32",
        "C:\\Tool\\",  // a trailing backslash is literal in the program's name
        "\ttab",
        "",
    };
    const std::vector<std::string> arguments = {
        "x",
        "-gmixtures:59317460",
        "pass word",
        "a\"b",
        "\"",
        "\"\"",
        "\"quoted\"",
        "back\\slash",
        "tail\\",
        "two words\\",
        "two words\\\\",
        "q\\\"x",
        "q\\\\\"x y",
        "\\\\",
        "\t",
        "",
        " lead and trail ",
        "a\"\"b c",
        "semi;colon & caret^ <>|%",
    };
    for (const std::string& program : programs) {
        std::vector<std::string> words = {program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const std::string line = plat::JoinCommandLine(words);
        SCOPED_TRACE(line);
        EXPECT_EQ(plat::SplitCommandLine(line), words);
        for (const std::string& argument : arguments) {
            const std::string one = plat::JoinCommandLine({program, argument});
            EXPECT_EQ(plat::SplitCommandLine(one), (std::vector<std::string>{program, argument}))
                << one;
        }
    }
}

TEST(JoinCommandLine, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::vector<std::string> words;
        const char* line;
    } cases[] = {
        {{"/opt/Tool/arj32", "x", "-y", "-g********", "files.arj"},
         "/opt/Tool/arj32 x -y -g******** files.arj"},
        {{R"(C:\Documents and Settings\op\Desktop\arj32)", "x", "-y", "-g********", "files.arj"},
         R"("C:\Documents and Settings\op\Desktop\arj32" x -y -g******** files.arj)"},
        {{"p", "a b", "", R"(c\)", R"(d e\)", R"(f"g)"}, R"(p "a b" "" c\ "d e\\" "f\"g")"},
        {{}, ""},
        // No command line can carry a double quote in the program's name.
        {{"/opt/a\"b/arj32", "x"}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::JoinCommandLine(c.words), c.line);
    }
}

}  // namespace
