#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/posix/settings.h"
#include "platform/system.h"
#include "test_support.h"

namespace {

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

TEST(CreateFileExclusive, CreatesANewFileForWriting) {
    TempDir dir;
    plat::FileHandle f = plat::CreateFileExclusive(dir / "log.txt");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(plat::WriteToFile(f, "abc", 3));
    EXPECT_TRUE(plat::WriteToFile(f, "def", 3));
    char c = 0;
    EXPECT_EQ(plat::ReadFromFile(f, &c, 1), -1);  // writing only
    plat::CloseFile(f);
    EXPECT_EQ(ReadText(dir / "log.txt"), "abcdef");
}

TEST(CreateFileExclusive, RefusesEveryExistingNameAndNeverFollowsALink) {
    TempDir dir;
    WriteText(dir / "target", "keep");
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink((dir / "absent").c_str(), (dir / "dangling").c_str()), 0);
    ASSERT_TRUE(plat::MakeDirectory(dir / "sub"));
    for (const char* name : {"target", "link", "dangling", "sub"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(plat::CreateFileExclusive(dir / name), nullptr);
    }
    EXPECT_EQ(ReadText(dir / "target"), "keep");
    EXPECT_FALSE(plat::PathExists(dir / "absent"));  // the dangling link made nothing
}

TEST(RemoveFile, RefusesAFileThatIsHeldOpenUntilItIsClosed) {
    TempDir dir;
    plat::FileHandle log = plat::CreateFileExclusive(dir / "log.txt");
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(plat::RemoveFile(dir / "log.txt"));
    EXPECT_EQ(plat::OpenFileForReading(dir / "log.txt"), nullptr);  // shared with nobody
    EXPECT_EQ(plat::CreateFileExclusive(dir / "log.txt"), nullptr);
    plat::CloseFile(log);
    EXPECT_TRUE(plat::RemoveFile(dir / "log.txt"));
    EXPECT_FALSE(plat::PathExists(dir / "log.txt"));

    // A reader holds the file too, as an open file cannot be deleted on Windows; two readers
    // share it.
    WriteText(dir / "data", "x");
    plat::FileHandle reader = plat::OpenFileForReading(dir / "data");
    ASSERT_NE(reader, nullptr);
    plat::FileHandle second = plat::OpenFileForReading(dir / "data");
    EXPECT_NE(second, nullptr);
    EXPECT_FALSE(plat::RemoveFile(dir / "data"));
    plat::CloseFile(reader);
    plat::CloseFile(second);
    EXPECT_TRUE(plat::RemoveFile(dir / "data"));
}

TEST(RemoveFile, RemovesALinkItselfAndFailsOnWhatIsNoFile) {
    TempDir dir;
    WriteText(dir / "target", "keep");
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    EXPECT_TRUE(plat::RemoveFile(dir / "link"));
    EXPECT_FALSE(plat::PathExists(dir / "link"));
    EXPECT_EQ(ReadText(dir / "target"), "keep");
    EXPECT_FALSE(plat::RemoveFile(dir / "missing"));
    ASSERT_TRUE(plat::MakeDirectory(dir / "sub"));
    EXPECT_FALSE(plat::RemoveFile(dir / "sub"));
}

TEST(FileReading, ReadsSeeksAndEnds) {
    TempDir dir;
    WriteText(dir / "f", "hello world");
    EXPECT_EQ(plat::OpenFileForReading(dir / "missing"), nullptr);
    EXPECT_EQ(plat::OpenFileForReading(dir.path()), nullptr);  // a directory is no file
    plat::FileHandle f = plat::OpenFileForReading(dir / "f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(plat::SeekFile(f, 0, plat::SeekFrom::End), 11);
    EXPECT_EQ(plat::SeekFile(f, 0, plat::SeekFrom::Begin), 0);
    char buffer[32] = {};
    EXPECT_EQ(plat::ReadFromFile(f, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(plat::SeekFile(f, 1, plat::SeekFrom::Current), 6);
    EXPECT_EQ(plat::ReadFromFile(f, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(plat::ReadFromFile(f, buffer, sizeof buffer), 0);
    EXPECT_EQ(plat::SeekFile(f, -1, plat::SeekFrom::Begin), -1);
    EXPECT_FALSE(plat::WriteToFile(f, "x", 1));  // reading only
    plat::CloseFile(f);
    plat::CloseFile(nullptr);
}

TEST(MoveFileNoReplace, NeverReplacesATarget) {
    TempDir dir;
    WriteText(dir / "from", "new");
    WriteText(dir / "to", "old");
    ASSERT_EQ(symlink((dir / "absent").c_str(), (dir / "dangling").c_str()), 0);
    EXPECT_FALSE(plat::MoveFileNoReplace(dir / "from", dir / "to"));
    EXPECT_FALSE(plat::MoveFileNoReplace(dir / "from", dir / "dangling"));
    EXPECT_EQ(ReadText(dir / "to"), "old");
    EXPECT_EQ(ReadText(dir / "from"), "new");
    EXPECT_FALSE(plat::PathExists(dir / "absent"));

    EXPECT_TRUE(plat::MoveFileNoReplace(dir / "from", dir / "moved"));
    EXPECT_FALSE(plat::PathExists(dir / "from"));
    EXPECT_EQ(ReadText(dir / "moved"), "new");
    EXPECT_FALSE(plat::MoveFileNoReplace(dir / "from", dir / "again"));  // source gone

    ASSERT_TRUE(plat::MakeDirectory(dir / "d"));
    EXPECT_TRUE(plat::MoveFileNoReplace(dir / "d", dir / "e"));
    EXPECT_FALSE(plat::MoveFileNoReplace(dir / "e", dir / "to"));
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

    EXPECT_FALSE(plat::ListDirectory(dir / "missing", entries));
    EXPECT_TRUE(entries.empty());
}

TEST(Directories, MakeRemoveExistAndChange) {
    TempDir dir;
    EXPECT_TRUE(plat::MakeDirectory(dir / "d"));
    EXPECT_FALSE(plat::MakeDirectory(dir / "d"));    // exists
    EXPECT_FALSE(plat::MakeDirectory(dir / "x/y"));  // no parent
    WriteText(dir / "d/f", "");
    EXPECT_FALSE(plat::RemoveEmptyDirectory(dir / "d"));
    EXPECT_TRUE(plat::RemoveFile(dir / "d/f"));
    EXPECT_TRUE(plat::RemoveEmptyDirectory(dir / "d"));
    EXPECT_FALSE(plat::PathExists(dir / "d"));

    ASSERT_EQ(symlink((dir / "absent").c_str(), (dir / "dangling").c_str()), 0);
    EXPECT_TRUE(plat::PathExists(dir / "dangling"));  // the name is taken

    std::string before = plat::WorkingDirectory();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(plat::ChangeDirectory(dir.path()));
    char real[4096];
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(plat::WorkingDirectory(), real);
    EXPECT_FALSE(plat::ChangeDirectory(dir / "missing"));
    ASSERT_TRUE(plat::ChangeDirectory(before));
}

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
