// SPDX-License-Identifier: Apache-2.0
// The firmware package on disk: the working names and the extractor's start, the listing of
// the unpacked package directories, the deletion of the unpacked tree and the home renames.
#include "firmware/package.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/run_end.h"
#include "platform/posix/command_line.h"
#include "platform/system.h"
#include "tests/support/app_support.h"

namespace {

using apptest::AppTest;
using apptest::WaitFor;
namespace fs = std::filesystem;

// An extractor that records its working directory and its arguments, one a line.
constexpr char kRecordingExtractor[] =
    "#!/bin/sh\n"
    "{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > call.tmp\n"
    "mv call.tmp call.txt\n";

constexpr char kNoArchive[] = "File Error:1 Can not find firmware file";
constexpr char kNoExtractor[] = "File Error:2 Can not find zip file";
constexpr char kNoProcess[] = "File Error:3";

// For its lifetime the thread acts without the rights that pass over file permissions, as an
// operator who is not root does: the suite runs as root of a namespace of its own.
class WithoutFileRights {
  public:
    WithoutFileRights() {
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            lowered[0].effective &= ~(1u << cap);
        }
        syscall(SYS_capset, &header_, lowered);
    }
    ~WithoutFileRights() { syscall(SYS_capset, &header_, saved_); }
    WithoutFileRights(const WithoutFileRights&) = delete;
    WithoutFileRights& operator=(const WithoutFileRights&) = delete;

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
};

class Package : public AppTest {
  protected:
    void Put(const std::string& name, const std::string& content = "data") {
        if (name == "e5" || name == "arj32.exe") {
            apptest::WriteProgram(home_ / name, kRecordingExtractor);
        } else {
            testsupport::WriteFile(home_ / name, content);
        }
    }
    std::set<std::string> TreeBelow(const fs::path& root) const {
        std::set<std::string> names;
        if (!fs::exists(root)) {
            return names;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            names.insert(fs::relative(entry.path(), root).string());
        }
        return names;
    }
};

TEST_F(Package, UnzipFileRenamesAndStartsTheExtractor) {
    struct Case {
        const char* name;
        std::vector<std::string> present;
        const char* password;
        int result;
        std::vector<std::string> boxes;
        std::set<std::string> after;         // home entries, the extractor's record aside
        std::vector<std::string> arguments;  // what the extractor received; empty: not started
    };
    const std::vector<std::string> standard = {"x", "-y", "-gmixtures:59317460", "files.arj"};
    const Case cases[] = {
        {"at rest",
         {"files", "e5"},
         "mixtures:59317460",
         1,
         {},
         {"files.arj", "arj32.exe"},
         standard},
        {"leftovers beside the at-rest files",
         {"files", "e5", "files.arj", "arj32.exe"},
         "mixtures:59317460",
         1,
         {},
         {"files.arj", "arj32.exe"},
         standard},
        {"archive missing", {"e5"}, "mixtures:59317460", 0, {kNoArchive}, {"e5"}, {}},
        {"extractor missing", {"files"}, "mixtures:59317460", 0, {kNoExtractor}, {"files.arj"}, {}},
        {"earlier run ended abnormally",
         {"files.arj", "arj32.exe"},
         "mixtures:59317460",
         0,
         {kNoArchive},
         {"files.arj", "arj32.exe"},
         {}},
        {"a password with blanks and quotes arrives as one argument",
         {"files", "e5"},
         "pa ss\"w\\\"d",
         1,
         {},
         {"files.arj", "arj32.exe"},
         {"x", "-y", "-gpa ss\"w\\\"d", "files.arj"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(home_)) {
            if (entry.path().filename() != "drive") {
                fs::remove_all(entry.path());
            }
        }
        for (const std::string& name : c.present) {
            Put(name, name == "files" ? "new archive" : "old");
        }
        PROC_PROF.ArchivePassword = c.password;
        operator_.boxes.clear();

        EXPECT_EQ(UnzipFile(), c.result);
        EXPECT_EQ(operator_.BoxTexts(), c.boxes);
        if (!c.arguments.empty()) {
            ASSERT_TRUE(WaitFor([&] { return fs::exists(home_ / "call.txt"); }));
            std::vector<std::string> expected = {Home()};
            expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
            std::vector<std::string> lines;
            std::ifstream in(home_ / "call.txt");
            for (std::string line; std::getline(in, line);) {
                lines.push_back(line);
            }
            EXPECT_EQ(lines, expected);
            fs::remove(home_ / "call.txt");
            // The leftovers went; the moved archive is the at-rest one.
            EXPECT_EQ(testsupport::ReadFile(home_ / "files.arj"), "new archive");
        }
        EXPECT_EQ(HomeEntries(), c.after);
        for (const std::string& line : Trace()) {
            EXPECT_EQ(line.find(std::string("-g") + c.password), std::string::npos) << line;
        }
    }
}

TEST_F(Package, TraceOfTheExtractorStart) {
    Put("files");
    Put("e5");
    ASSERT_EQ(UnzipFile(), 1);
    const std::string h = Home();
    const std::vector<std::string> expected = {
        "UnzipFile",
        "PROC_PROF.HomeDirectory = " + h,
        "CurrentDir = " + h,
        "TmpStr1 = " + h + "/files , TmpStr2 = " + h + "/files.arj",
        "can ren RenZipFileName to ZipFileName",
        "TmpStr1 = " + h + "/e5 , TmpStr2 = " + h + "/arj32.exe",
        "can ren RenArjName to ArjName",
        "CreateProcess = " + h + "/arj32 x -y -g******** files.arj",
        "execute arj process",
    };
    EXPECT_EQ(Trace(), expected);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(home_ / "call.txt"); }));
}

TEST_F(Package, AbnormalEndIsRepairedByTheCleanUp) {
    Put("files.arj", "archive");
    Put("arj32.exe");
    fs::create_directories(home_ / "Firmware" / "PKG");
    EXPECT_EQ(UnzipFile(), 0);
    EXPECT_EQ(operator_.BoxTexts(), std::vector<std::string>{kNoArchive});
    EXPECT_TRUE(Traced("can not ren RenZipFileName to ZipFileName"));
    EXPECT_FALSE(Traced("can not ren RenArjName to ArjName"));  // no later step runs
    EnableUI();
    EXPECT_EQ(HomeEntries(), (std::set<std::string>{"files", "e5"}));
    EXPECT_EQ(testsupport::ReadFile(home_ / "files"), "archive");
}

TEST_F(Package, AnExtractorThatCannotStart) {
    Put("files");
    testsupport::WriteFile(home_ / "e5", "not a program");  // not executable
    EXPECT_EQ(UnzipFile(), 0);
    EXPECT_EQ(operator_.BoxTexts(), std::vector<std::string>{kNoProcess});
    EXPECT_TRUE(Traced("can not execute arj process"));
    EXPECT_EQ(HomeEntries(), (std::set<std::string>{"files.arj", "arj32.exe"}));
}

TEST_F(Package, AnEmptyHomeDirectoryTouchesNoFile) {
    Put("files");
    Put("e5");
    Put("files.arj", "leftover");
    fs::create_directories(home_ / "Firmware" / "PKG");
    PROC_PROF.HomeDirectory.clear();
    EXPECT_EQ(UnzipFile(), 0);
    EXPECT_EQ(operator_.BoxTexts(), std::vector<std::string>{kNoArchive});
    EnableUI();
    EXPECT_EQ(HomeEntries(), (std::set<std::string>{"files", "e5", "files.arj", "Firmware"}));
    EXPECT_TRUE(fs::exists(home_ / "Firmware" / "PKG"));
    for (const std::string& line : Trace()) {
        EXPECT_EQ(line.rfind("TmpStr1", 0), std::string::npos) << line;
    }
    EXPECT_TRUE(Traced("DeleteDirectoryName = "));
}

// Our extractor (its file carries the platform's marker) gets the password through a pipe:
// it is in no process's arguments, its own as /proc shows them included, nor in its environment.
// A foreign extractor gets the design's command line (the cases above).
TEST_F(Package, OurExtractorGetsThePasswordThroughAPipe) {
    const std::string script = std::string("#!/bin/sh\n# ") + plat::kSecretWordMarker +
                               "\n"
                               "{\n"
                               "  for a in \"$@\"; do echo \"arg $a\"; done\n"
                               "  tr '\\000' '\\n' < /proc/$$/cmdline | sed 's/^/cmdline /'\n"
                               "  env | sed 's/^/env /'\n"
                               "  for a in \"$@\"; do case \"$a\" in --secret-word-fd=*)\n"
                               "    echo \"secret $(cat /dev/fd/${a#*=})\";; esac; done\n"
                               "} > call.tmp\n"
                               "mv call.tmp call.txt\n";
    testsupport::WriteFile(home_ / "files", "archive");
    apptest::WriteProgram(home_ / "e5", script);
    PROC_PROF.ArchivePassword = "s3cret pass:42";
    ASSERT_EQ(UnzipFile(), 1);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(home_ / "call.txt"); }));
    std::vector<std::string> args;
    std::string secret;
    std::ifstream in(home_ / "call.txt");
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(line.rfind("secret ", 0) == 0 || line.find("s3cret") == std::string::npos)
            << line;
        if (line.rfind("arg ", 0) == 0)
            args.push_back(line.substr(4));
        if (line.rfind("secret ", 0) == 0)
            secret = line.substr(7);
    }
    EXPECT_EQ(args, (std::vector<std::string>{"x", "-y", "--secret-word-fd=3", "files.arj"}));
    EXPECT_EQ(secret, "-gs3cret pass:42");
    EXPECT_TRUE(Traced("CreateProcess = " + Home("arj32") + " x -y -g******** files.arj"));
}

// The extractor is started from its words, never from a line split again: a program named
// after the directory's first word is not the one that runs.
TEST_F(Package, AHomeDirectoryWithBlanks) {
    apptest::WriteProgram(home_ / "my", "#!/bin/sh\ntouch \"$(dirname \"$0\")/decoy-ran\"\n");
    const fs::path decoyRan = home_ / "decoy-ran";
    home_ /= "my tool";
    fs::create_directories(home_);
    fs::current_path(home_);
    PROC_PROF.HomeDirectory = home_.string();
    Put("files");
    Put("e5");
    ASSERT_EQ(UnzipFile(), 1);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(home_ / "call.txt"); }));
    EXPECT_EQ(testsupport::ReadFile(home_ / "call.txt"),
              Home() + "\nx\n-y\n-gmixtures:59317460\nfiles.arj\n");
    EXPECT_FALSE(fs::exists(decoyRan));
    EXPECT_TRUE(Traced("CreateProcess = \"" + Home("arj32") + "\" x -y -g******** files.arj"));
}

TEST(ExtractorCommandLine, ThePasswordIsOneWordAndMaskedInTheTrace) {
    EXPECT_EQ(ExtractorCommandLine("/opt/Tool", "mixtures:59317460", false),
              "/opt/Tool/arj32 x -y -gmixtures:59317460 files.arj");
    EXPECT_EQ(ExtractorCommandLine("/opt/Tool", "mixtures:59317460", true),
              "/opt/Tool/arj32 x -y -g******** files.arj");
    EXPECT_EQ(ExtractorCommandLine("/opt/Tool", "p w", true),
              "/opt/Tool/arj32 x -y -g******** files.arj");
    for (const std::string directory :
         {"/opt/Tool", "/home/op/my tools", R"(C:\Documents and Settings\op\Desktop)"}) {
        for (const std::string password : {"mixtures:59317460", "pass word", "a\"b", "back\\slash",
                                           "tail\\", "q\\\"x", "\t", "two  blanks\\\\", ""}) {
            const std::vector<std::string> expected = {directory + "/arj32", "x", "-y",
                                                       "-g" + password, "files.arj"};
            EXPECT_EQ(ExtractorWords(directory, password), expected);
            EXPECT_EQ(plat::SplitCommandLine(ExtractorCommandLine(directory, password, false)),
                      expected)
                << directory << " " << password;
        }
    }
}

TEST_F(Package, ScanListsThePackageDirectories) {
    struct Case {
        const char* name;
        std::vector<std::string> directories;  // below the home directory
        std::vector<std::string> files;
        std::map<std::string, std::string> links;  // name -> target
        std::set<std::string> entries;
        std::vector<std::string> traces;  // each traced at least once
    };
    const std::string outside = (scratch_.path() / "outside").string();
    fs::create_directories(outside);
    const Case cases[] = {
        {"BootCode and a package",
         {"Firmware/BootCode", "Firmware/PKG_080902_REL9"},
         {},
         {},
         {"PKG_080902_REL9"},
         {"PROC_PROF.FirmwareDirectory[1] = PKG_080902_REL9"}},
        {"no unpacked tree", {}, {}, {}, {}, {"fh == INVALID_HANDLE_VALUE"}},
        {"bootcode in lower case is a package",
         {"Firmware/BootCode", "Firmware/bootcode"},
         {},
         {},
         {"bootcode"},
         {"PROC_PROF.FirmwareDirectory[1] = bootcode"}},
        {"files and links are passed over",
         {"Firmware/BootCode", "Firmware/PKG"},
         {"Firmware/notes.txt"},
         {{"Firmware/LINK", outside}},
         {"PKG"},
         {"PROC_PROF.FirmwareDirectory[1] = PKG"}},
        {"an empty tree", {"Firmware"}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home_ / "Firmware");
        for (const auto& d : c.directories) fs::create_directories(home_ / d);
        for (const auto& f : c.files) testsupport::WriteFile(home_ / f, "x");
        for (const auto& [name, target] : c.links)
            fs::create_directory_symlink(target, home_ / name);
        PROC_PROF.FirmwareDirectory[4] = "stale";
        ClearTrace();

        ScanFirmwareDirectories();

        std::set<std::string> entries;
        for (const auto& e : PROC_PROF.FirmwareDirectory) {
            if (!e.empty())
                entries.insert(e.str());
        }
        EXPECT_EQ(entries, c.entries);
        if (!c.entries.empty()) {
            EXPECT_FALSE(PROC_PROF.FirmwareDirectory[0].empty());  // filled from the first
        }
        const auto trace = Trace();
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.front(), "PROC_PROF.AllFirmwareDirectory = " + Home("Firmware"));
        for (const auto& t : c.traces) {
            EXPECT_TRUE(Traced(t)) << t;
        }
        const bool listed = !c.directories.empty();
        const auto firstName = std::count_if(trace.begin(), trace.end(), [](const std::string& l) {
            return l.rfind("fd.cFileName = ", 0) == 0;
        });
        EXPECT_EQ(firstName, listed ? 1 : 0);
    }
}

TEST_F(Package, ScanHoldsAtMostThirteenDirectories) {
    for (int i = 1; i <= 14; ++i) {
        fs::create_directories(home_ / "Firmware" / ("PKG" + std::to_string(i)));
    }
    ScanFirmwareDirectories();
    for (const auto& e : PROC_PROF.FirmwareDirectory) {
        EXPECT_FALSE(e.empty());
    }
    std::size_t passedOver = 0;
    for (const std::string& line : Trace()) {
        passedOver += line.rfind("More than 13 firmware directories; passed over: PKG", 0) == 0;
    }
    EXPECT_EQ(passedOver, 1u);
}

TEST_F(Package, DeleteTreeThreeLevelsDeepWithAFileInUse) {
    const fs::path root = home_ / "Firmware";
    for (const char* d : {"a/b/c", "a/b2", "s"}) fs::create_directories(root / d);
    for (const char* f : {"f0", "a/f1", "a/b/f2", "a/b/c/f3", "a/b2/f5", "s/f4"}) {
        testsupport::WriteFile(root / f, "x");
    }
    // A file held open and locked by another holder cannot be deleted.
    const int held = ::open((root / "a/b/f2").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    DeleteDirectoryTree(root.string());
    EXPECT_EQ(TreeBelow(root), (std::set<std::string>{"a", "a/b", "a/b/f2"}));
    EXPECT_TRUE(operator_.boxes.empty());
    // Depth first: every directory is entered after its parent.
    std::vector<std::string> entered;
    for (const std::string& line : Trace()) {
        if (line.rfind("DeleteDirectoryName = ", 0) == 0) {
            entered.push_back(line.substr(22));
        }
    }
    ASSERT_FALSE(entered.empty());
    EXPECT_EQ(entered.front(), root.string());
    EXPECT_EQ(std::set<std::string>(entered.begin(), entered.end()),
              (std::set<std::string>{root.string(), (root / "a").string(), (root / "a/b").string(),
                                     (root / "a/b/c").string(), (root / "a/b2").string(),
                                     (root / "s").string()}));
    const auto at = [&](const fs::path& p) {
        return std::find(entered.begin(), entered.end(), p.string()) - entered.begin();
    };
    EXPECT_LT(at(root / "a"), at(root / "a/b"));
    EXPECT_LT(at(root / "a/b"), at(root / "a/b/c"));

    ::close(held);
    DeleteDirectoryTree(root.string());
    EXPECT_FALSE(fs::exists(root));
}

// A package whose members are read-only (files and directories, as an archive made on a
// read-only source keeps them) is removed all the same.
TEST_F(Package, DeleteTreeRemovesReadOnlyMembers) {
    const fs::path root = home_ / "Firmware";
    fs::create_directories(root / "PKG" / "ro");
    testsupport::WriteFile(root / "PKG" / "ro" / "image.bin", "x");
    testsupport::WriteFile(root / "PKG" / "allftp.txt", "x");
    const fs::perms write =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    for (const fs::path& p : {root / "PKG" / "ro" / "image.bin", root / "PKG" / "ro",
                              root / "PKG" / "allftp.txt", root / "PKG"}) {
        fs::permissions(p, write, fs::perm_options::remove);
    }
    {
        const WithoutFileRights asOperator;
        DeleteDirectoryTree(root.string());
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    if (fs::exists(root)) {  // leave nothing the fixture cannot remove
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
        }
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
    }
}

TEST_F(Package, DeleteTreeNeverFollowsALink) {
    const fs::path outside = scratch_.path() / "outside";
    fs::create_directories(outside / "sub");
    testsupport::WriteFile(outside / "keep.txt", "keep");
    testsupport::WriteFile(outside / "sub" / "keep2.txt", "keep");
    const fs::path root = home_ / "Firmware";
    fs::create_directories(root / "PKG");
    fs::create_directory_symlink(outside, root / "PKG" / "dirlink");
    fs::create_symlink(outside / "keep.txt", root / "filelink");

    DeleteDirectoryTree(root.string());
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));  // the links themselves went
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(fs::exists(outside / "sub" / "keep2.txt"));

    // A link in the tree's own place is not entered either.
    fs::create_directory_symlink(outside, root);
    DeleteDirectoryTree(root.string());
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(fs::exists(outside / "sub" / "keep2.txt"));
}

TEST_F(Package, DeleteTreeWithAnEmptyPathDeletesNothing) {
    Put("files");
    fs::create_directories(home_ / "d");
    DeleteDirectoryTree("");
    EXPECT_EQ(HomeEntries(), (std::set<std::string>{"files", "d"}));
    EXPECT_EQ(Trace(), std::vector<std::string>{"DeleteDirectoryName = "});
}

TEST_F(Package, RenameHomeFile) {
    Put("a", "A");
    Put("b", "B");
    EXPECT_EQ(RenameHomeFile("a", "b"), 0);  // never over an existing file
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{"TmpStr1 = " + Home("a") + " , TmpStr2 = " + Home("b"),
                                        "can not move this file"}));
    EXPECT_EQ(testsupport::ReadFile(home_ / "b"), "B");
    ClearTrace();
    EXPECT_EQ(RenameHomeFile("a", "c"), 1);
    EXPECT_EQ(Trace(),
              std::vector<std::string>{"TmpStr1 = " + Home("a") + " , TmpStr2 = " + Home("c")});
    EXPECT_EQ(RenameHomeFile("missing", "d"), 0);
    ClearTrace();
    PROC_PROF.HomeDirectory.clear();
    EXPECT_EQ(RenameHomeFile("c", "e"), 0);
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(HomeEntries(), (std::set<std::string>{"b", "c"}));
}

}  // namespace
