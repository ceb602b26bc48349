// SPDX-License-Identifier: Apache-2.0
// Symbolic links, which the Windows tool never meets: the file operations treat a link as a name
// of its own and never follow it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/system.h"
#include "tests/support/posix_support.h"

namespace {

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

TEST(CreateFileExclusive, RefusesALinkAndNeverFollowsIt) {
    TempDir dir;
    WriteText(dir / "target", "keep");
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink((dir / "absent").c_str(), (dir / "dangling").c_str()), 0);
    for (const char* name : {"link", "dangling"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(plat::CreateFileExclusive(dir / name), nullptr);
    }
    EXPECT_EQ(ReadText(dir / "target"), "keep");
    EXPECT_FALSE(plat::PathExists(dir / "absent"));  // the dangling link made nothing
}

TEST(RemoveFile, RemovesALinkItself) {
    TempDir dir;
    WriteText(dir / "target", "keep");
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    EXPECT_TRUE(plat::RemoveFile(dir / "link"));
    EXPECT_FALSE(plat::PathExists(dir / "link"));
    EXPECT_EQ(ReadText(dir / "target"), "keep");
}

TEST(MoveFileNoReplace, ADanglingLinkIsATargetToo) {
    TempDir dir;
    WriteText(dir / "from", "new");
    ASSERT_EQ(symlink((dir / "absent").c_str(), (dir / "dangling").c_str()), 0);
    EXPECT_FALSE(plat::MoveFileNoReplace(dir / "from", dir / "dangling"));
    EXPECT_EQ(ReadText(dir / "from"), "new");
    EXPECT_FALSE(plat::PathExists(dir / "absent"));
}

TEST(ListDirectory, MarksDirectoriesButNotLinksToThem) {
    TempDir dir;
    ASSERT_TRUE(plat::MakeDirectory(dir / "d"));
    WriteText(dir / "f", "");
    ASSERT_EQ(symlink((dir / "d").c_str(), (dir / "linkToDir").c_str()), 0);
    ASSERT_EQ(symlink((dir / "f").c_str(), (dir / "linkToFile").c_str()), 0);
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(plat::ListDirectory(dir.path(), entries));
    std::vector<std::pair<std::string, bool>> got;
    for (const plat::DirEntry& e : entries) {
        got.emplace_back(e.name, e.isDirectory);
    }
    std::sort(got.begin(), got.end());
    std::vector<std::pair<std::string, bool>> expected{{".", true},          {"..", true},
                                                       {"d", true},          {"f", false},
                                                       {"linkToDir", false}, {"linkToFile", false}};
    EXPECT_EQ(got, expected);
}

TEST(PathExists, ADanglingLinkTakesTheName) {
    TempDir dir;
    ASSERT_EQ(symlink((dir / "absent").c_str(), (dir / "dangling").c_str()), 0);
    EXPECT_TRUE(plat::PathExists(dir / "dangling"));
}

}  // namespace
