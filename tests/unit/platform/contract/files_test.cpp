// SPDX-License-Identifier: Apache-2.0
// Files and directories with the Windows semantics the core relies on: exclusive creation, no
// deletion of an open file, moves that never replace, listings that mark directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system.h"
#include "tests/support/platform_harness.h"

namespace {

using contract::ReadText;
using contract::TempDir;
using contract::WriteText;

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

TEST(CreateFileExclusive, RefusesAnExistingFileOrDirectory) {
    TempDir dir;
    WriteText(dir / "target", "keep");
    ASSERT_TRUE(plat::MakeDirectory(dir / "sub"));
    for (const char* name : {"target", "sub"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(plat::CreateFileExclusive(dir / name), nullptr);
    }
    EXPECT_EQ(ReadText(dir / "target"), "keep");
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

TEST(RemoveFile, FailsOnWhatIsNoFile) {
    TempDir dir;
    EXPECT_FALSE(plat::RemoveFile(dir / "missing"));
    ASSERT_TRUE(plat::MakeDirectory(dir / "sub"));
    EXPECT_FALSE(plat::RemoveFile(dir / "sub"));
}

// A package may carry read-only members, files and directories: once lifted, they go like any
// other entry (on Windows DeleteFile and RemoveDirectory refuse them before; on POSIX nothing
// inside a directory without write permission can go).
TEST(MakeRemovable, LetsReadOnlyFilesAndDirectoriesGo) {
    namespace fs = std::filesystem;
    TempDir dir;
    ASSERT_TRUE(plat::MakeDirectory(dir / "ro"));
    WriteText(dir / "ro/inner", "x");
    WriteText(dir / "file", "y");
    const fs::perms write =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    for (const char* name : {"ro/inner", "ro", "file"}) {
        fs::permissions(dir / name, write, fs::perm_options::remove);
    }
    // In the order a tree's removal goes: a directory before what it holds.
    for (const char* name : {"ro", "ro/inner", "file"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(plat::MakeRemovable(dir / name));
    }
    EXPECT_TRUE(plat::RemoveFile(dir / "ro/inner"));
    EXPECT_TRUE(plat::RemoveEmptyDirectory(dir / "ro"));
    EXPECT_TRUE(plat::RemoveFile(dir / "file"));
    EXPECT_FALSE(plat::PathExists(dir / "ro"));
    EXPECT_FALSE(plat::PathExists(dir / "file"));
    EXPECT_FALSE(plat::MakeRemovable(dir / "missing"));

    // An entry that was never read-only is left as it is.
    WriteText(dir / "plain", "z");
    EXPECT_TRUE(plat::MakeRemovable(dir / "plain"));
    EXPECT_EQ(ReadText(dir / "plain"), "z");
}

// One holder at a time, whoever asks (a second copy of the program, or this one again); the lock
// leaves nothing in the directory once it is released.
TEST(LockDirectory, KeepsEveryOtherTakerOutUntilReleased) {
    TempDir dir;
    plat::DirectoryLock first = nullptr;
    ASSERT_EQ(plat::LockDirectory(dir.path(), first), plat::LockResult::Taken);
    ASSERT_NE(first, nullptr);
    plat::DirectoryLock second = nullptr;
    EXPECT_EQ(plat::LockDirectory(dir.path(), second), plat::LockResult::HeldByAnother);
    EXPECT_EQ(second, nullptr);
    // Another spelling of the same directory is the same directory.
    const std::string trailing = dir.path() + std::string(1, plat::kPathSeparator);
    EXPECT_EQ(plat::LockDirectory(trailing, second), plat::LockResult::HeldByAnother);
    // Other directories are not held.
    ASSERT_TRUE(plat::MakeDirectory(dir / "other"));
    plat::DirectoryLock other = nullptr;
    EXPECT_EQ(plat::LockDirectory(dir / "other", other), plat::LockResult::Taken);
    plat::UnlockDirectory(other);
    EXPECT_TRUE(plat::RemoveEmptyDirectory(dir / "other"));

    plat::UnlockDirectory(first);
    EXPECT_EQ(plat::LockDirectory(dir.path(), second), plat::LockResult::Taken);
    plat::UnlockDirectory(second);
    plat::UnlockDirectory(nullptr);
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(plat::ListDirectory(dir.path(), entries));
    EXPECT_EQ(entries.size(), 2u);  // "." and ".." only

    plat::DirectoryLock missing = nullptr;
    EXPECT_EQ(plat::LockDirectory(dir / "missing", missing), plat::LockResult::Failed);
    EXPECT_EQ(missing, nullptr);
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
    EXPECT_FALSE(plat::MoveFileNoReplace(dir / "from", dir / "to"));
    EXPECT_EQ(ReadText(dir / "to"), "old");
    EXPECT_EQ(ReadText(dir / "from"), "new");

    EXPECT_TRUE(plat::MoveFileNoReplace(dir / "from", dir / "moved"));
    EXPECT_FALSE(plat::PathExists(dir / "from"));
    EXPECT_EQ(ReadText(dir / "moved"), "new");
    EXPECT_FALSE(plat::MoveFileNoReplace(dir / "from", dir / "again"));  // source gone

    ASSERT_TRUE(plat::MakeDirectory(dir / "d"));
    EXPECT_TRUE(plat::MoveFileNoReplace(dir / "d", dir / "e"));
    EXPECT_FALSE(plat::MoveFileNoReplace(dir / "e", dir / "to"));
}

TEST(ListDirectory, ListsEveryEntryAndMarksDirectories) {
    TempDir dir;
    ASSERT_TRUE(plat::MakeDirectory(dir / "d"));
    WriteText(dir / "f", "");
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(plat::ListDirectory(dir.path(), entries));
    std::vector<std::pair<std::string, bool>> got;
    for (const plat::DirEntry& e : entries) {
        got.emplace_back(e.name, e.isDirectory);
    }
    std::sort(got.begin(), got.end());
    std::vector<std::pair<std::string, bool>> expected{
        {".", true}, {"..", true}, {"d", true}, {"f", false}};
    EXPECT_EQ(got, expected);

    EXPECT_FALSE(plat::ListDirectory(dir / "missing", entries));
    EXPECT_TRUE(entries.empty());
}

// In name order, as Windows lists an NTFS directory: a walk over a tree (the unpacked package's
// removal, the package scan) goes the same way on every system, whatever order the file system
// keeps.
TEST(ListDirectory, ListsInNameOrder) {
    TempDir dir;
    for (const char* name : {"Firmware2", "BootCode", "080902_REL9PB", "Cab"}) {
        ASSERT_TRUE(plat::MakeDirectory(dir / name));
    }
    WriteText(dir / "Bz", "");
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(plat::ListDirectory(dir.path(), entries));
    std::vector<std::string> got;
    for (const plat::DirEntry& e : entries) {
        got.push_back(e.name);
    }
    const std::vector<std::string> expected{".",  "..",  "080902_REL9PB", "BootCode",
                                            "Bz", "Cab", "Firmware2"};
    EXPECT_EQ(got, expected);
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

    std::string before = plat::WorkingDirectory();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(plat::ChangeDirectory(dir.path()));
    EXPECT_EQ(plat::WorkingDirectory(), std::filesystem::canonical(dir.path()).string());
    EXPECT_FALSE(plat::ChangeDirectory(dir / "missing"));
    ASSERT_TRUE(plat::ChangeDirectory(before));
}

}  // namespace
