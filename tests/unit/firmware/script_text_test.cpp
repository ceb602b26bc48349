// How the upgrade script's steps read: the names the steps take, the paths they refuse, and which
// steps enter the ISP directory.
#include "firmware/script_text.h"

#include <gtest/gtest.h>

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

}  // namespace
