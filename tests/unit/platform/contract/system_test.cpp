// SPDX-License-Identifier: Apache-2.0
// What the program learns about itself: its executable's path; the pause clock and the pause
// until a deadline on it.
#include "platform/system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

TEST(ExecutableFilePath, NamesThisProgram) {
    const std::filesystem::path path = plat::ExecutableFilePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(path.is_absolute()) << path;
    const std::string suffix = plat::kPathSeparator == '\\' ? ".exe" : "";
    EXPECT_EQ(path.filename().string(), "platform_contract_test" + suffix);
}

// Order only, never durations: a pause until a deadline ends with the clock at or past it, a
// deadline already past returns, and the clock never goes back.
TEST(PauseClock, APauseUntilADeadlineEndsAtOrPastIt) {
    const std::uint64_t start = plat::PauseClockUs();
    struct Case {
        const char* what;
        std::uint64_t deadline;
    };
    const Case cases[] = {
        {"a deadline already past", start > 1000 ? start - 1000 : 0},
        {"now", start},
        {"a fraction of a millisecond ahead", start + 300},
        {"a few milliseconds ahead", start + 2500},
    };
    std::uint64_t previous = start;
    for (const Case& c : cases) {
        plat::PauseUntilUs(c.deadline);
        const std::uint64_t now = plat::PauseClockUs();
        EXPECT_GE(now, c.deadline) << c.what;
        EXPECT_GE(now, previous) << c.what;
        previous = now;
    }
}

}  // namespace
