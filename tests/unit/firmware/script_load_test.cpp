// Loading "allftp.txt": which lines are stored, how long lines are cut, and what a later, shorter
// script leaves in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/profile.h"
#include "firmware/script.h"
#include "firmware/script_text.h"
#include "platform/system.h"
#include "tests/support/core_support.h"

namespace {

namespace fs = std::filesystem;

class ScriptLoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProfile();
        PROC_PROF.AllFirmwareDirectory = (scratch_.path() / "Firmware").string();
        PROC_PROF.UpgradeFirmwareVersion = "V2";
        fs::create_directories(scratch_.path() / "Firmware" / "V2");
    }
    void WriteScript(const std::string& content) {
        std::ofstream(scratch_.path() / "Firmware" / "V2" / "allftp.txt", std::ios::binary)
            << content;
    }
    std::vector<std::string> Stored() const {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < PROC_PROF.UpgradeSeqNum; ++i) {
            lines.push_back(PROC_PROF.UpgradeSeq[i].str());
        }
        return lines;
    }

    testsupport::TempDir scratch_;
};

struct LoadCase {
    const char* name;
    std::string content;
    std::vector<std::string> stored;
};

TEST_F(ScriptLoadTest, StoresTheLinesThatAreNeitherCommentsNorEmpty) {
    const std::string hundred(100, 'x');
    const std::string seventyNine(79, 'y');
    const std::vector<LoadCase> cases = {
        {"comments and empty lines only", "; header\n\n\r\n;put a.bin\n", {}},
        {"comment anywhere in the line",
         "user\npass\nput a.bin ; remark\nput b.bin\n",
         {"user\n", "pass\n", "put b.bin\n"}},
        {"carriage returns dropped", "a\r\nb\r\n", {"a\n", "b\n"}},
        {"blanks only are stored", "  \n", {"  \n"}},
        {"100 characters in two pieces",
         hundred + "\n",
         {std::string(79, 'x'), std::string(21, 'x') + "\n"}},
        {"79 characters leave the line end alone", seventyNine + "\nbye\n", {seventyNine, "bye\n"}},
        {"last line without line end", "cd doc\nbye", {"cd doc\n", "bye"}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProfile();
        SetUp();
        WriteScript(c.content);
        ASSERT_EQ(LoadUpgradeSeq(), 1);
        EXPECT_EQ(Stored(), c.stored);
    }
}

TEST_F(ScriptLoadTest, BuildsThePackageDirectoryWithTheSeparator) {
    WriteScript("bye\n");
    ASSERT_EQ(LoadUpgradeSeq(), 1);
    const std::string expected =
        PROC_PROF.AllFirmwareDirectory.str() + plat::kPathSeparator + "V2" + plat::kPathSeparator;
    EXPECT_EQ(PROC_PROF.ExeFirmwareDirectory.str(), expected);
}

TEST_F(ScriptLoadTest, APackageDirectoryTooLongForItsFieldIsNotReadFrom) {
    // Cut at 127 bytes, the directory would name its parent's "allftp.txt" instead.
    const std::string base = (scratch_.path() / "Firmware").string();
    const std::string version(127 - base.size(), 'v');
    fs::create_directories(scratch_.path() / "Firmware" / version);
    std::ofstream(scratch_.path() / "Firmware" / version / "allftp.txt") << "bye\n";
    std::ofstream(scratch_.path() / "Firmware" / (version.substr(1) + "allftp.txt"))
        << "put elsewhere\n";
    PROC_PROF.UpgradeFirmwareVersion = version;
    EXPECT_EQ(LoadUpgradeSeq(), 0);
    EXPECT_EQ(PROC_PROF.UpgradeSeqNum, 0);
}

TEST_F(ScriptLoadTest, AShorterScriptLeavesTheLongerOnesLaterEntries) {
    WriteScript("a\nb\nc\nd\n");
    ASSERT_EQ(LoadUpgradeSeq(), 1);
    WriteScript("x\ny\n");
    ASSERT_EQ(LoadUpgradeSeq(), 1);
    EXPECT_EQ(PROC_PROF.UpgradeSeqNum, 2);
    EXPECT_EQ(PROC_PROF.UpgradeSeq[0], "x\n");
    EXPECT_EQ(PROC_PROF.UpgradeSeq[1], "y\n");
    EXPECT_EQ(PROC_PROF.UpgradeSeq[2], "c\n");
    EXPECT_EQ(PROC_PROF.UpgradeSeq[3], "d\n");
}

TEST_F(ScriptLoadTest, StopsStoringAtTheRecordsSize) {
    std::string content;
    for (int i = 0; i < 1005; ++i) {
        content += "cd d" + std::to_string(i) + "\n";
    }
    WriteScript(content);
    ASSERT_EQ(LoadUpgradeSeq(), 1);
    EXPECT_EQ(PROC_PROF.UpgradeSeqNum, kMaxScriptLines);
    EXPECT_EQ(PROC_PROF.UpgradeSeq[kMaxScriptLines - 1], "cd d999\n");
}

}  // namespace
