// SPDX-License-Identifier: Apache-2.0
// How the upgrade script's steps read: the names the steps take, the paths they refuse, and which
// steps enter the ISP directory.
#include "firmware/script_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StepArguments, TakeTheNameAfterTheKeywordUpToTheLineEnd) {
    EXPECT_EQ(script::StepArgument("cd doc\n", 0, 3), "doc");
    EXPECT_EQ(script::StepArgument("del default.htm\r\n", 0, 4), "default.htm");
    EXPECT_EQ(script::StepArgument("cd TMP", 0, 3), "TMP");  // no line end: to the entry's end
    EXPECT_EQ(script::StepArgument("cd", 0, 3), "");
    EXPECT_EQ(script::PutFileArgument("put vxWorks.z\n", 0), "vxWorks.z");
    EXPECT_EQ(script::PutFileArgument("put a.bin  \n", 0), "a.bin");  // ends at the blank
    EXPECT_EQ(script::PutFileArgument("  put a.bin", 2), "a.bin");
}

TEST(StepPaths, StayInsideThePackage) {
    EXPECT_TRUE(script::StaysInside("ISP1"));
    EXPECT_TRUE(script::StaysInside("ISP1\\AnnexA"));
    EXPECT_TRUE(script::StaysInside(""));
    EXPECT_TRUE(script::StaysInside("a..b"));
    EXPECT_FALSE(script::StaysInside(".."));
    EXPECT_FALSE(script::StaysInside("ISP1/../../etc"));
    EXPECT_FALSE(script::StaysInside("..\\x"));
    EXPECT_FALSE(script::StaysInside("/etc"));
    EXPECT_FALSE(script::StaysInside("\\windows"));
    EXPECT_FALSE(script::StaysInside("c:\\windows"));
}

TEST(ScriptText, OnlyTheIspStepsEnterTheIspDirectory) {
    EXPECT_TRUE(script::EntersIspDirectory("ChangeToOEM\n"));
    EXPECT_TRUE(script::EntersIspDirectory("ChangeToAnnex\n"));
    EXPECT_FALSE(script::EntersIspDirectory("ChangeToFW\n"));
    EXPECT_FALSE(script::EntersIspDirectory("put ChangeToOEM\n"));   // a put step
    EXPECT_FALSE(script::EntersIspDirectory("cd ChangeToAnnex\n"));  // a cd step
}

// A stored file goes out in 1420-byte chunks, one per 10 ms, the empty last one included, and
// 100 ms later its confirmation is awaited, all under the one watchdog its name selects: the
// largest file each period lets through, and one byte more.
TEST(StoreTime, TheLargestFileEachWatchdogLetsThrough) {
    struct Case {
        const char* name;
        std::uint64_t size;
        bool fits;
    };
    const Case cases[] = {
        {"a.bin", 0, true},
        {"a.bin", 2824380, true},  // 1989 chunks and the empty one: 20000 ms
        {"a.bin", 2824381, false},
        {"a.bin", 2837160, false},  // where a 20 s watchdog cut a store on a healthy device
        {"Shtm.dlz", 7084380, true},
        {"Shtm.dlz", 7084381, false},
        {"BOOTROM.bin", 7084380, true},
        {"BOOTROM.bin", 7084381, false},
        {"vxWorks.z", 14184380, true},
        {"vxWorks.z", 14184381, false},
        {"vxworks.z", 14184380, false},  // another letter case: the ordinary period
        {"vxworks.z", 2824380, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
        EXPECT_EQ(script::StoresWithinWatchdog(c.name, c.size), c.fits);
        EXPECT_EQ(c.size <= script::LargestStorableSize(c.name), c.fits);
    }
    EXPECT_EQ(script::StoreTimeMs(0), 110u);     // the empty chunk and the pause
    EXPECT_EQ(script::StoreTimeMs(1420), 120u);  // one full chunk, then the empty one
    EXPECT_EQ(script::StoreTimeMs(1421), 130u);
}

}  // namespace
