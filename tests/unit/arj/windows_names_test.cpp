// SPDX-License-Identifier: Apache-2.0
// The names the Windows file layer refuses. The check is plain string work, so it runs here too.
#include <gtest/gtest.h>

#include <string>

#include "arj/win32/names.h"

namespace {

struct NameCase {
    const char* component;
    const char* problem;  // a part of the reason, or nullptr when the name is fine
};

TEST(WindowsNames, RefusesWhatWindowsWouldReadDifferently) {
    const NameCase cases[] = {
        {"boot.txt", nullptr},
        {"vxWorks.z", nullptr},
        {".hidden", nullptr},
        {"...a", nullptr},
        {"with space", nullptr},
        {"console", nullptr},  // only the exact device names are reserved
        {"COM0", "device"},
        {"COM10", nullptr},
        {"LPT", nullptr},
        {"nul_file", nullptr},
        {"\xe4rger", nullptr},  // bytes above 0x7f are the code page's business
        {"", "not a name"},
        {".", "not a name"},
        {"..", "not a name"},
        {"a\\b", "separator"},
        {"a/b", "separator"},
        {"c:", "drive letter or stream"},
        {"file.txt:stream", "drive letter or stream"},
        {"a*b", "character"},
        {"a?b", "character"},
        {"a<b", "character"},
        {"a>b", "character"},
        {"a|b", "character"},
        {"a\"b", "character"},
        {"tab\there", "character"},
        {"boot.txt.", "trailing dot or space"},
        {"boot.txt ", "trailing dot or space"},
        {".. ", "trailing dot or space"},
        {"...", "trailing dot or space"},
        {"NUL", "device"},
        {"nul", "device"},
        {"nul.txt", "device"},
        {"Con.tar.gz", "device"},
        {"aux .txt", "device"},
        {"PRN", "device"},
        {"com1", "device"},
        {"LPT9.bin", "device"},
        {"CONOUT$", "device"},
        {"conin$", "device"},
    };
    for (const NameCase& c : cases) {
        const auto problem = arj::win32::WindowsNameProblem(c.component);
        if (!c.problem) {
            EXPECT_FALSE(problem) << "\"" << c.component << "\": " << problem.value_or("");
        } else if (!problem) {
            ADD_FAILURE() << "\"" << c.component << "\" is accepted";
        } else {
            EXPECT_NE(problem->find(c.problem), std::string::npos)
                << "\"" << c.component << "\": " << *problem;
        }
    }
}

}  // namespace
