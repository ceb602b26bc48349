// How the POSIX backend splits a command line for StartHiddenProcess: as Windows splits it.
#include "platform/posix/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        {R"(p a"b"" c d)", {"p", "ab\"", "c", "d"}},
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

}  // namespace
