// SPDX-License-Identifier: Apache-2.0
// Loading "allftp.txt": which lines are stored, how long lines are cut, and what a later, shorter
// script leaves in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "firmware/script_text.h"
#include "ftp/script.h"
#include "platform/system.h"
#include "shared/profile.h"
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
        // The lines are stored before the script is judged; none of these reaches a bye step.
        EXPECT_EQ(LoadUpgradeSeq(), 0);
        EXPECT_EQ(Stored(), c.stored);
    }
}

TEST_F(ScriptLoadTest, BuildsThePackageDirectoryWithTheSeparator) {
    WriteScript("a\nb\nbye\n");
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
    WriteScript("a\nb\nbye\nc\nd\n");
    ASSERT_EQ(LoadUpgradeSeq(), 1);
    WriteScript("x\ny\nbye\n");
    ASSERT_EQ(LoadUpgradeSeq(), 1);
    EXPECT_EQ(PROC_PROF.UpgradeSeqNum, 3);
    EXPECT_EQ(PROC_PROF.UpgradeSeq[0], "x\n");
    EXPECT_EQ(PROC_PROF.UpgradeSeq[1], "y\n");
    EXPECT_EQ(PROC_PROF.UpgradeSeq[2], "bye\n");
    EXPECT_EQ(PROC_PROF.UpgradeSeq[3], "c\n");
    EXPECT_EQ(PROC_PROF.UpgradeSeq[4], "d\n");
}

TEST_F(ScriptLoadTest, StopsStoringAtTheRecordsSize) {
    std::string content = "a\nb\nbye\n";
    for (int i = 3; i < 1005; ++i) {
        content += "cd d" + std::to_string(i) + "\n";
    }
    WriteScript(content);
    ASSERT_EQ(LoadUpgradeSeq(), 1);
    EXPECT_EQ(PROC_PROF.UpgradeSeqNum, kMaxScriptLines);
    EXPECT_EQ(PROC_PROF.UpgradeSeq[kMaxScriptLines - 1], "cd d999\n");
}

// Loads that end the run as for a package without its script: each says in the trace which
// check failed. The load runs before any connection to the device is opened.
class PackageRefusalTest : public ScriptLoadTest {
  protected:
    fs::path Package() const { return scratch_.path() / "Firmware" / "V2"; }
    std::string Exe() const { return PROC_PROF.ExeFirmwareDirectory.str(); }
    void SizedFile(const fs::path& relative, std::uintmax_t size) const {
        fs::create_directories((Package() / relative).parent_path());
        std::ofstream(Package() / relative, std::ios::binary).close();
        fs::resize_file(Package() / relative, size);
    }
    // Loads the script; the trace lines that name a refusal.
    int Load(const std::string& content, std::vector<std::string>& refusals) {
        WriteScript(content);
        coretest::TraceCapture trace(scratch_.path() / "debug.out");
        const int loaded = LoadUpgradeSeq();
        for (const std::string& line : trace.Messages()) {
            if (line.find("refused") != std::string::npos) {
                refusals.push_back(line);
            }
        }
        return loaded;
    }
    // The script loads, or is refused with exactly this one trace line.
    void ExpectLoad(const std::string& content, const std::string& refusal) {
        std::vector<std::string> refusals;
        EXPECT_EQ(Load(content, refusals), refusal.empty() ? 1 : 0);
        EXPECT_EQ(refusals,
                  refusal.empty() ? std::vector<std::string>{} : std::vector<std::string>{refusal});
    }
};

TEST_F(PackageRefusalTest, AScriptThatCannotReachItsByeStep) {
    auto cdLines = [](int n) {
        std::string lines;
        for (int i = 0; i < n; ++i) lines += "cd d\n";
        return lines;
    };
    struct Case {
        const char* name;
        std::string script;
        std::string refusal;  // empty: loaded
    };
    const std::string noBye = "Script refused: no bye step from entry 2 on";
    const std::vector<Case> cases = {
        {"no bye at all", "a\nb\ncd doc\nput a.bin\n", noBye},
        {"bye only in the first two entries", "bye\nbye\ncd doc\n", noBye},
        {"bye inside a name runs as another step", "a\nb\ncd goodbye\n", noBye},
        {"bye as the third entry", "a\nb\nbye\n", ""},
        {"bye as the last entry kept", "a\nb\n" + cdLines(997) + "bye\n", ""},
        {"bye past the entries kept", "a\nb\n" + cdLines(998) + "bye\n",
         "Script refused: its bye step lies past the 1000 lines kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectLoad(c.script, c.refusal);
    }
}

// The ISP and annex directories that ISP.txt chooses must be in the package wherever the script
// enters them; an annex that names neither AnnexA nor AnnexB is none of a package's annexes
// where it keeps files by annex, and serves where it keeps none.
TEST_F(PackageRefusalTest, TheChosenIspAndAnnexDirectories) {
    fs::create_directories(Package() / "ISP1" / "AnnexA");
    fs::create_directories(Package() / "ISP1" / "AnnexB");
    fs::create_directories(Package() / "Flat");
    const std::string both = "a\nb\nChangeToOEM\nChangeToAnnex\nChangeToFW\nbye\n";
    struct Case {
        const char* isp;
        const char* annex;
        std::string script;
        std::string refusal;  // after "Package refused: " and the package directory
    };
    const std::vector<Case> cases = {
        {"ISP1", "A", both, ""},
        {"ISP1", "B", both, ""},
        {"Flat", "C", both, ""},
        {"Flat", "", both, ""},
        {"isp1", "A", both, "ISP directory not found: |isp1"},
        {"1", "", both, "ISP directory not found: |1"},  // the choice without ISP.txt
        {"ISP1", "C", both, "Annex \"C\" selects none of the annex directories in |ISP1"},
        {"ISP1", "", both, "Annex \"\" selects none of the annex directories in |ISP1"},
        {"ISP1", "a", both, "Annex \"a\" selects none of the annex directories in |ISP1"},
        {"Flat", "B", both, "Annex directory not found: |Flat/AnnexB"},
        {"ISP1", "C", "a\nb\nChangeToOEM\nbye\n", ""},  // no annex step
        {"isp1", "A", "a\nb\nput a.bin\nbye\n", ""},    // no ISP step
        {"isp1", "A", "a\nb\nbye\nChangeToOEM\n", ""},  // after the bye: never runs
        {"isp1", "A", "ChangeToOEM\nb\nbye\n", ""},     // entry 0: never runs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.isp) + ", annex " + c.annex + ": " + c.script);
        PROC_PROF.ISPDirectory = c.isp;
        PROC_PROF.AnnexType = c.annex;
        std::vector<std::string> refusals;
        const int loaded = Load(c.script, refusals);
        EXPECT_EQ(loaded, c.refusal.empty() ? 1 : 0);
        std::vector<std::string> expected;
        if (!c.refusal.empty()) {
            std::string why = c.refusal;
            why.replace(why.find('|'), 1, Exe());
            for (char& ch : why) {
                if (ch == '/')
                    ch = plat::kPathSeparator;
            }
            expected.push_back("Package refused: " + why);
        }
        EXPECT_EQ(refusals, expected);
    }
}

// Every put file the script will store must go out whole within its watchdog at the upload's
// pace; found where the steps will look for it, a missing one passed over as its step does.
TEST_F(PackageRefusalTest, APutFileTooLargeForItsWatchdog) {
    SizedFile("big.bin", 2824381);
    SizedFile("most.bin", 2824380);
    SizedFile("vxWorks.z", 2824381);  // a hundred seconds for the image
    SizedFile("ISP1/big.bin", 2824381);
    SizedFile("ISP1/small.bin", 10);
    fs::create_directories(Package() / "dir.bin");
    PROC_PROF.ISPDirectory = "ISP1";
    const std::string tooBig =
        "Package refused: big.bin (2824381 bytes) can not be stored within its watchdog of 20000 "
        "ms: at most 2824380 bytes";
    struct Case {
        const char* name;
        std::string script;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"largest file", "a\nb\nput most.bin\nput vxWorks.z\nbye\n", ""},
        {"one byte more", "a\nb\nput most.bin\nput big.bin\nbye\n", tooBig},
        {"in the ISP directory", "a\nb\nChangeToOEM\nput small.bin\nput big.bin\nbye\n", tooBig},
        {"back in the package directory", "a\nb\nChangeToOEM\nChangeToFW\nput most.bin\nbye\n", ""},
        {"missing where the step looks", "a\nb\nChangeToOEM\nput most.bin\nbye\n", ""},
        {"after the bye", "a\nb\nbye\nput big.bin\n", ""},
        // Its step could not open it either, after the files before it were stored.
        {"not a file", "a\nb\nput most.bin\nput dir.bin\nbye\n",
         "Package refused: dir.bin can not be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectLoad(c.script, c.refusal);
    }
}

}  // namespace
