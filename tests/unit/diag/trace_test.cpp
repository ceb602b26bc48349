// SPDX-License-Identifier: Apache-2.0
#include "diag/trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/settings.h"
#include "platform/system.h"
#include "shared/profile.h"
#include "tests/support/core_support.h"

namespace fs = std::filesystem;

namespace {

TEST(TraceLine, EscapesLineBreaksAndEndsWithLineFeedCarriageReturn) {
    struct Case {
        std::string message;
        std::string line;
    };
    const Case cases[] = {
        {"a\r\nb", "Tool: a\\r\\nb\n\r"},
        {"Timer 1", "Tool: Timer 1\n\r"},
        {"", "Tool: \n\r"},
        {"\n\r", "Tool: \\n\\r\n\r"},
        {"tab\there \\r", "Tool: tab\there \\r\n\r"},  // other bytes unchanged
        {"\xBF\xF9\xBB\x7E", "Tool: \xBF\xF9\xBB\x7E\n\r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildTraceLine("Tool", c.message), c.line);
    }
}

TEST(TraceLine, CutAt1023Characters) {
    // Exactly filling: no cut, the line end survives.
    const std::string fits(kTraceLimit - 6 - 2, 'x');
    EXPECT_EQ(BuildTraceLine("Tool", fits), "Tool: " + fits + "\n\r");
    // One more: the line end is the first thing cut.
    const std::string longer = fits + "y";
    EXPECT_EQ(BuildTraceLine("Tool", longer), "Tool: " + longer + "\n");
    // Escaping doubles the length of line breaks before the cut.
    const std::string breaks(600, '\n');
    const std::string line = BuildTraceLine("Tool", breaks);
    EXPECT_EQ(line.size(), kTraceLimit);
    EXPECT_EQ(line.substr(0, 10), "Tool: \\n\\n");
    EXPECT_EQ(line.back(), '\\');  // 1017 characters after the prefix: the last pair is halved
}

TEST(TraceLine, ProgramNameFromTheExecutablePath) {
    struct Case {
        std::string path;
        std::string name;
    };
    const Case cases[] = {
        {"/usr/bin/flashmoor", "flashmoor"},
        {"C:\\Tools\\Upgrade.exe", "Upgrade"},
        {"Tool.exe", "Tool"},
        {"/opt/my.tools/flashmoor", "flashmoor"},  // a dot in a directory is no extension
        {"D:\\x/y\\prog.old.exe", "prog.old"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgramBaseName(c.path), c.name) << c.path;
    }
}

// The log and the debugger output of one case, in a drive directory of its own.
class TraceFile : public ::testing::Test {
  protected:
    void SetUp() override {
        CloseUpgradeLog();
        ResetProfile();
        auto& settings = plat::posix::CurrentSettings();
        saved_ = settings;
        settings.driveC = drive_.path().string();
        settings.debugOutputFile = (drive_.path() / "debug.out").string();
        prefix_ = ProgramBaseName(plat::ExecutableFilePath()) + ": ";
    }
    void TearDown() override {
        CloseUpgradeLog();
        plat::posix::CurrentSettings() = saved_;
    }
    std::string Log() const {
        return testsupport::ReadFile(drive_.path() / "temp" / "UpgradeLog.txt");
    }
    std::string Debug() const { return testsupport::ReadFile(drive_.path() / "debug.out"); }
    bool LogExists() const { return fs::exists(drive_.path() / "temp" / "UpgradeLog.txt"); }

    testsupport::TempDir drive_;
    std::string prefix_;
    plat::posix::Settings saved_;
};

TEST_F(TraceFile, EachEntryEndsWithFourBytes) {
    OpenUpgradeLog();
    ASSERT_TRUE(UpgradeLogIsOpen());
    DebugTrace("a\r\nb");
    DebugTrace("Timer 1");
    DebugTrace("%s", "");
    DebugTrace("Run_State= %d", 500);
    CloseUpgradeLog();
    EXPECT_EQ(Log(), prefix_ + "a\\r\\nb\n\r\r\n" + prefix_ + "Timer 1\n\r\r\n" + prefix_ +
                         "\n\r\r\n" + prefix_ + "Run_State= 500\n\r\r\n");
    // The debugger gets the same lines without the extra CR LF.
    EXPECT_EQ(Debug(), prefix_ + "a\\r\\nb\n\r" + prefix_ + "Timer 1\n\r" + prefix_ + "\n\r" +
                           prefix_ + "Run_State= 500\n\r");
}

TEST_F(TraceFile, LongMessageIsCut) {
    OpenUpgradeLog();
    const std::string message(3000, 'm');
    DebugTrace("%s", message.c_str());
    CloseUpgradeLog();
    const std::string line = (prefix_ + message).substr(0, kTraceLimit);
    EXPECT_EQ(Log(), line + "\r\n");
}

TEST_F(TraceFile, ClosedLogReachesOnlyTheDebugger) {
    DebugTrace("before");
    EXPECT_FALSE(LogExists());
    WriteLog("ignored");
    EXPECT_EQ(Debug(), prefix_ + "before\n\r");
}

TEST_F(TraceFile, EachOpeningStartsAFreshLog) {
    OpenUpgradeLog();
    DebugTrace("first run");
    CloseUpgradeLog();
    DebugTrace("between runs");
    OpenUpgradeLog();
    DebugTrace("second run");
    CloseUpgradeLog();
    EXPECT_EQ(Log(), prefix_ + "second run\n\r\r\n");
}

TEST_F(TraceFile, TwoThreadsDoNotMixTheirLines) {
    OpenUpgradeLog();
    constexpr int kLines = 400;
    const std::string padding(300, 'p');
    auto writer = [&](char who) {
        for (int i = 0; i < kLines; ++i) {
            DebugTrace("thread %c line %d %s", who, i, padding.c_str());
        }
    };
    std::thread a(writer, 'A');
    std::thread b(writer, 'B');
    a.join();
    b.join();
    CloseUpgradeLog();

    const std::string log = Log();
    const std::string end = "\n\r\r\n";
    int next[2] = {0, 0};
    std::size_t pos = 0;
    while (pos < log.size()) {
        const std::size_t stop = log.find(end, pos);
        ASSERT_NE(stop, std::string::npos);
        const std::string entry = log.substr(pos, stop - pos);
        const char who = entry.size() > prefix_.size() + 7 ? entry[prefix_.size() + 7] : '?';
        ASSERT_TRUE(who == 'A' || who == 'B') << entry;
        const int k = who - 'A';
        EXPECT_EQ(entry,
                  prefix_ + "thread " + who + " line " + std::to_string(next[k]) + " " + padding);
        ++next[k];
        pos = stop + end.size();
    }
    EXPECT_EQ(next[0], kLines);
    EXPECT_EQ(next[1], kLines);
}

}  // namespace
