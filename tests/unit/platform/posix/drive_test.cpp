// SPDX-License-Identifier: Apache-2.0
// The POSIX stand-in for the system drive: a directory the launcher names, or one in the user's
// state directory.
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/settings.h"
#include "platform/system.h"
#include "tests/support/posix_support.h"

namespace {

using testing_support::TempDir;

TEST(SystemDrivePath, MapsTheDriveToItsDirectory) {
    std::string saved = plat::posix::CurrentSettings().driveC;
    struct Case {
        const char* drive;
        const char* relative;
        const char* expected;
    } cases[] = {
        {"/srv/c", "temp\\UpgradeLog.txt", "/srv/c/temp/UpgradeLog.txt"},
        {"/srv/c/", "temp", "/srv/c/temp"},
        {"/srv/c", "\\temp\\", "/srv/c/temp/"},
        {"/srv/c", "", "/srv/c"},
        {"/", "temp", "/temp"},
        {"relative/c", "temp", "relative/c/temp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.drive) + " + " + c.relative);
        plat::posix::CurrentSettings().driveC = c.drive;
        EXPECT_EQ(plat::SystemDrivePath(c.relative), c.expected);
    }
    plat::posix::CurrentSettings().driveC = saved;
}

TEST(SystemDrivePath, DefaultsToTheUsersStateDirectoryAndMakesIt) {
    std::string saved = plat::posix::CurrentSettings().driveC;
    plat::posix::CurrentSettings().driveC.clear();
    TempDir home;
    TempDir state;
    {
        testing_support::ScopedEnv h("HOME", home.path().c_str());
        testing_support::ScopedEnv x("XDG_STATE_HOME", state.path().c_str());
        EXPECT_EQ(plat::SystemDrivePath("temp"), state / "flashmoor/drive_c/temp");
        EXPECT_TRUE(plat::PathExists(state / "flashmoor/drive_c"));
    }
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "not/absolute"}) {
        SCOPED_TRACE(xdg ? xdg : "(unset)");
        testing_support::ScopedEnv h("HOME", home.path().c_str());
        testing_support::ScopedEnv x("XDG_STATE_HOME", xdg);
        EXPECT_EQ(plat::SystemDrivePath("temp"), home / ".local/state/flashmoor/drive_c/temp");
        EXPECT_TRUE(plat::PathExists(home / ".local/state/flashmoor/drive_c"));
    }
    plat::posix::CurrentSettings().driveC = saved;
}

}  // namespace
