// The plain front end prints only the status lines its reader has not seen yet.
#include "platform/posix/plain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
