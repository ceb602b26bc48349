// SPDX-License-Identifier: Apache-2.0
// The device's flash: a flat tree under /RFA whose names ignore letter case and never lead out of
// the storage directory.

#include "devsim/storage.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

using devsim::Storage;

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(Storage, FreshTreeHoldsDocWithDefaultPageAndTmp) {
    testsupport::TempDir dir;
    Storage storage(dir.path());
    EXPECT_EQ(storage.List("/RFA"), (std::vector<std::string>{"DOC/", "TMP/"}));
    const auto page = storage.Find("/RFA/DOC", "DEFAULT.HTM");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->devicePath, "/RFA/DOC/default.htm");
    EXPECT_GT(page->size, 0u);
}

TEST(Storage, ResolvesDirectoriesFlatAndWithoutLetterCase) {
    testsupport::TempDir dir;
    Storage storage(dir.path());
    struct Case {
        std::string cwd, arg;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"/RFA", "TMP", "/RFA/TMP"},     {"/RFA", "doc", "/RFA/DOC"},
        {"/RFA/DOC", "TMP", "/RFA/TMP"}, {"/RFA/DOC", "..", "/RFA"},
        {"/RFA/TMP", "/", "/RFA"},       {"/RFA", "/rfa/Doc/", "/RFA/DOC"},
        {"/RFA/TMP", ".", "/RFA/TMP"},   {"/RFA", "MISSING", std::nullopt},
        {"/RFA", "../..", std::nullopt}, {"/RFA", "DOC/../..", std::nullopt},
        {"/RFA", "/etc", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(storage.ResolveDir(c.cwd, c.arg), c.want) << c.cwd << " + " << c.arg;
    }
}

TEST(Storage, ReplacingAFileKeepsItsStoredSpelling) {
    testsupport::TempDir dir;
    Storage storage(dir.path());
    ASSERT_TRUE(storage.Write("/RFA", "vxWorks.z", Bytes("one")));
    const auto info = storage.Write("/RFA", "VXWORKS.Z", Bytes("second"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->devicePath, "/RFA/vxWorks.z");
    EXPECT_EQ(info->size, 6u);
    EXPECT_EQ(testsupport::ReadFile(dir.path() / "RFA" / "vxWorks.z"), "second");
    EXPECT_EQ(storage.List("/RFA"), (std::vector<std::string>{"DOC/", "TMP/", "vxWorks.z"}));

    const auto removed = storage.Remove("/RFA", "vxworks.Z");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->size, 6u);
    EXPECT_FALSE(storage.Find("/RFA", "vxWorks.z"));
    EXPECT_FALSE(storage.Remove("/RFA", "vxWorks.z"));
}

TEST(Storage, RefusesNamesThatLeaveTheDirectory) {
    testsupport::TempDir dir;
    Storage storage(dir.path());
    for (const char* name : {"", ".", "..", "../escape", "DOC/x", "a\\b", "x\r", "/abs"}) {
        EXPECT_FALSE(storage.Write("/RFA", name, Bytes("x"))) << name;
        EXPECT_FALSE(Storage::IsPlainName(name)) << name;
    }
    EXPECT_FALSE(storage.Write("/RFA", "doc", Bytes("x"))) << "a directory of that name";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape"));
}

}  // namespace
