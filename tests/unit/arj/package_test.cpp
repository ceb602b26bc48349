// SPDX-License-Identifier: Apache-2.0
// The package builder: the layout it demands, the package it writes, the image header.
#include "arj/package.h"

#include <sys/stat.h>

#include <algorithm>

#include "arj/extract.h"
#include "arj_test_util.h"
#include "devsim/fwimage.h"

namespace {

namespace fs = std::filesystem;
using arjtest::Bytes;

void MakeFile(const fs::path& p, std::string_view content) {
    fs::create_directories(p.parent_path());
    arjtest::WriteBytes(p, arjtest::ToBytes(content));
}

// A good firmware tree under `root`.
void MakeTree(const fs::path& root) {
    MakeFile(root / "Firmware/BootCode/boot.bin", "boot");
    MakeFile(root / "Firmware/080902_REL9PB/allftp.txt",
             "script\r\nheader\r\nChangeToOEM\r\nChangeToAnnex\r\nput vxWorks.z\r\nbye\r\n");
    std::string image(300000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i % 251);
    MakeFile(root / "Firmware/080902_REL9PB/1/AnnexA/vxWorks.z", image);
    MakeFile(root / "Firmware/080902_REL9PB/1/AnnexB/vxWorks.z", "b");
    fs::create_directories(root / "Firmware/080902_REL9PB/1/empty");
}

TEST(PackageTree, AcceptsTheLayoutAndNamesThePackage) {
    arjtest::TempDir dir;
    MakeTree(dir.path());
    const pkg::TreeInfo info = pkg::CheckFirmwareTree(dir.path());
    EXPECT_EQ(info.package_name, "080902_REL9PB");
    EXPECT_TRUE(info.warnings.empty());
}

TEST(PackageTree, RefusesBrokenLayouts) {
    struct Case {
        const char* name;
        void (*damage)(const fs::path&);
        const char* message;
    };
    const Case cases[] = {
        {"no-firmware", [](const fs::path& r) { fs::remove_all(r / "Firmware"); }, "no directory"},
        {"no-bootcode", [](const fs::path& r) { fs::remove_all(r / "Firmware/BootCode"); },
         "BootCode"},
        {"no-script",
         [](const fs::path& r) { fs::remove(r / "Firmware/080902_REL9PB/allftp.txt"); },
         "allftp.txt"},
        {"two-packages", [](const fs::path& r) { fs::create_directory(r / "Firmware/other"); },
         "exactly one"},
        {"lower-case-bootcode",  // the tool lists it as a firmware directory
         [](const fs::path& r) { fs::create_directory(r / "Firmware/bootcode"); }, "exactly one"},
        {"symlink",
         [](const fs::path& r) {
             fs::create_symlink("allftp.txt", r / "Firmware/080902_REL9PB/link.txt");
         },
         "symbolic links"},
        {"backslash", [](const fs::path& r) { MakeFile(r / "Firmware/BootCode/a\\b", "x"); },
         "cannot be packaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arjtest::TempDir dir;
        MakeTree(dir.path());
        c.damage(dir.path());
        try {
            pkg::CheckFirmwareTree(dir.path());
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The checks every build makes, each problem listed with its file and line.
struct CheckCase {
    const char* name;
    std::string script;                    // allftp.txt of the package
    void (*damage)(const fs::path& root);  // more changes to the good tree, or nullptr
    std::vector<std::string> problems;     // every problem, formatted
    // The installations' choices: each ISP directory the package holds, annex A or B.
    pkg::CheckOptions options = {{}, {"A", "B"}};
};

const char* const kGoodScript =
    "Firmware upgrade script\n"
    "Package 080902_REL9PB\n"
    "; remarks hold a semicolon\n"
    "cd TMP\n"
    "put vxWorks.z\n"
    "ChangeToOEM\n"
    "put oem.cfg\n"
    "ChangeToAnnex\n"
    "put adsl.bin\n"
    "ChangeToFW\n"
    "\n"
    "cd doc\n"
    "del update.htm\n"
    "bye\n";

// The tree the cases start from: the script's files in the package directory, and two ISP
// directories with both annexes.
void MakeCheckTree(const fs::path& root, const std::string& script) {
    MakeFile(root / "Firmware/BootCode/boot.bin", "boot");
    const fs::path pkg = root / "Firmware/080902_REL9PB";
    MakeFile(pkg / "allftp.txt", script);
    MakeFile(pkg / "vxWorks.z", "image");
    for (const char* isp : {"1", "OEM"}) {
        MakeFile(pkg / isp / "oem.cfg", "oem");
        MakeFile(pkg / isp / "AnnexA/adsl.bin", "a");
        MakeFile(pkg / isp / "AnnexB/adsl.bin", "b");
    }
}

// A file of `size` bytes (holes: no disk is spent on them).
void MakeSizedFile(const fs::path& p, std::uintmax_t size) {
    MakeFile(p, "");
    fs::resize_file(p, size);
}

std::string Repeated(std::string_view line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

std::string Replace(std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(PackageCheck, AGoodTreePassesWithoutWarnings) {
    arjtest::TempDir dir;
    MakeCheckTree(dir.path(), kGoodScript);
    const pkg::CheckResult result = pkg::CheckPackage(dir.path(), {{}, {"A", "B"}});
    EXPECT_EQ(result.package_name, "080902_REL9PB");
    for (const auto& p : result.problems) ADD_FAILURE() << pkg::FormatFinding(p);
    for (const auto& w : result.warnings) ADD_FAILURE() << pkg::FormatFinding(w);
}

TEST(PackageCheck, ListsEveryProblemWithItsFileAndLine) {
    const std::string s = "Firmware/080902_REL9PB/allftp.txt";
    const std::vector<CheckCase> cases = {
        {"missing put file",
         Replace(kGoodScript, "put vxWorks.z", "put vxworks.z"),
         nullptr,
         {s + ":5: put vxworks.z: no file Firmware/080902_REL9PB/vxworks.z"}},
        {"put file missing in one ISP directory only",
         kGoodScript,
         [](const fs::path& r) { fs::remove(r / "Firmware/080902_REL9PB/OEM/AnnexB/adsl.bin"); },
         {s + ":9: put adsl.bin: no file Firmware/080902_REL9PB/OEM/AnnexB/adsl.bin (ISP "
              "directory \"OEM\", annex B)"}},
        {"an ISP directory given that the package lacks",
         kGoodScript,
         nullptr,
         // The tool refuses the package there: nothing after it is looked at.
         {s + ":6: ChangeToOEM: no directory Firmware/080902_REL9PB/2 (ISP directory \"2\")"},
         {{"2"}, {"A"}}},
        {"an annex the ISP directory lacks",
         kGoodScript,
         [](const fs::path& r) { fs::remove_all(r / "Firmware/080902_REL9PB/OEM/AnnexB"); },
         {s + ":8: ChangeToAnnex: no directory Firmware/080902_REL9PB/OEM/AnnexB (ISP "
              "directory \"OEM\", annex B)"}},
        {"no annex chosen where the package keeps its files by annex",
         kGoodScript,
         nullptr,
         {s + ":8: ChangeToAnnex: no annex chosen, and Firmware/080902_REL9PB/OEM holds AnnexA "
              "and AnnexB: the tool refuses the package (ISP directory \"OEM\", no annex)"},
         {{"OEM"}, {""}}},
        {"every choice by default: the tool's own ISP directory and no annex",
         kGoodScript,
         [](const fs::path& r) {
             fs::rename(r / "Firmware/080902_REL9PB/1", r / "Firmware/080902_REL9PB/Telco");
         },
         {s + ":6: ChangeToOEM: no directory Firmware/080902_REL9PB/1 (ISP directory \"1\", the "
              "tool's choice without ISP.txt)",
          s + ":8: ChangeToAnnex: no annex chosen, and Firmware/080902_REL9PB/OEM holds AnnexA "
              "and AnnexB: the tool refuses the package (ISP directory \"OEM\", no annex)",
          s + ":8: ChangeToAnnex: no annex chosen, and Firmware/080902_REL9PB/Telco holds "
              "AnnexA and AnnexB: the tool refuses the package (ISP directory \"Telco\", no "
              "annex)"},
         {}},
        {"a file too large for its watchdog at the pace",
         Replace(kGoodScript, "cd doc", "put big.bin\nput Shtm.dlz\nput most.bin"),
         [](const fs::path& r) {
             MakeSizedFile(r / "Firmware/080902_REL9PB/big.bin", 2824381);
             MakeSizedFile(r / "Firmware/080902_REL9PB/Shtm.dlz", 2824381);  // 50 s for it
             MakeSizedFile(r / "Firmware/080902_REL9PB/most.bin", 2824380);
         },
         {s + ":12: put big.bin: Firmware/080902_REL9PB/big.bin is 2824381 bytes, more than the "
              "2824380 bytes that its watchdog of 20000 ms lets through at the upload's pace"}},
        {"a bye step past the lines the tool keeps",
         Replace(kGoodScript, "cd doc\n", Repeated("cd d\n", 1000)),
         nullptr,
         {s + ":1003: more than 1000 script lines: the tool drops the rest",
          s + ":1013: the bye step lies past the 1000 script lines the tool keeps: it refuses "
              "the script"}},
        {"missing after the ISP steps, found once for all variants",
         Replace(kGoodScript, "cd doc", "put readme.txt"),
         nullptr,
         {s + ":12: put readme.txt: no file Firmware/080902_REL9PB/readme.txt"}},
        {"no bye step",
         Replace(kGoodScript, "bye\n", ""),
         nullptr,
         {s + ": no bye step: the tool would never end the FTP exchange and reboot the device "
              "(the first two script lines are never run)"}},
        {"bye only where it is never run",
         "bye\nheader\nput vxWorks.z\n",
         nullptr,
         {s + ": no bye step: the tool would never end the FTP exchange and reboot the device "
              "(the first two script lines are never run)"}},
        {"put path leading outside",
         Replace(kGoodScript, "put vxWorks.z", "put ../../boot.bin"),
         nullptr,
         {s + ":5: put ../../boot.bin: the path leads outside the package directory"}},
        {"absolute put path, Windows style",
         Replace(kGoodScript, "put vxWorks.z", "put c:\\vxWorks.z"),
         nullptr,
         {s + ":5: put c:\\vxWorks.z: the path leads outside the package directory"}},
        {"a name the catalogue does not know",
         kGoodScript,
         [](const fs::path& r) {
             fs::rename(r / "Firmware/080902_REL9PB", r / "Firmware/4.1.0.1");
         },
         {"Firmware/4.1.0.1: the tool's version catalogue knows no version in this name, so it "
          "cannot choose an upgrade path (a package name holds one of 080902_REL9, "
          "080902_REL9K, 080902_REL9P, 080902_REL9PB, 4.1.0.9, 4.1.0.14)"}},
        {"several problems at once",
         Replace(Replace(kGoodScript, "bye\n", ""), "put oem.cfg", "put ..\\oem.cfg"),
         [](const fs::path& r) { fs::remove_all(r / "Firmware/BootCode"); },
         {"Firmware: no directory BootCode",
          s + ":7: put ..\\oem.cfg: the path leads outside the package directory",
          s + ": no bye step: the tool would never end the FTP exchange and reboot the device "
              "(the first two script lines are never run)"}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        arjtest::TempDir dir;
        MakeCheckTree(dir.path(), c.script);
        if (c.damage != nullptr)
            c.damage(dir.path());
        const pkg::CheckResult result = pkg::CheckPackage(dir.path(), c.options);
        std::vector<std::string> got;
        for (const auto& p : result.problems) got.push_back(pkg::FormatFinding(p));
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = c.problems;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);

        // A build refuses the same tree and writes nothing.
        MakeFile(dir.path() / "fake-arj32", "#!/bin/sh\n");
        pkg::Options options;
        options.extractor = dir.path() / "fake-arj32";
        options.check = c.options;
        EXPECT_THROW(pkg::BuildPackage(dir.path(), dir.path() / "out", options),
                     pkg::PackageRefused);
        EXPECT_FALSE(fs::exists(dir.path() / "out/files"));
    }
}

TEST(PackageCheck, WarnsOfWhatRunsOtherwiseThanItReads) {
    const std::string script =
        "Firmware upgrade script\n"
        "put vxWorks.z\n"  // line 2: never run
        "cd output\n"      // "output" holds "put": a put step
        "put vxWorks.z\n"
        "quit\n"  // no keyword
        "remark " +
        std::string(90, 'x') + "\n" +  // read as two lines
        "bye\n"
        "del update.htm\n";  // after bye
    arjtest::TempDir dir;
    MakeCheckTree(dir.path(), script);
    const pkg::CheckResult result = pkg::CheckPackage(dir.path());
    const std::string s = "Firmware/080902_REL9PB/allftp.txt";
    // The name of that put step would start past the line's end.
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(pkg::FormatFinding(result.problems[0]), s + ":3: put step names no file");
    std::vector<std::string> got;
    for (const auto& w : result.warnings) got.push_back(pkg::FormatFinding(w));
    const std::vector<std::string> want = {
        s + ":6: longer than 79 characters: the tool reads it as several lines",
        s + ":2: the first two script lines are never run, and this one holds a put step: put "
            "vxWorks.z",
        s + ":3: runs as a put step (the tool looks for put, del, cd, ChangeToOEM, "
            "ChangeToAnnex, ChangeToFW and bye in this order, anywhere in the line): cd output",
        s + ":5: no step keyword, the tool passes over it: quit",
        s + ":6: no step keyword, the tool passes over it: remark " + std::string(72, 'x'),
        s + ":6: no step keyword, the tool passes over it: " + std::string(18, 'x'),
        s + ":8: after the bye step, never run: del update.htm",
    };
    EXPECT_EQ(got, want);
}

TEST(PackageBuild, WritesArchiveAndExtractorThatRecreateTheTree) {
    for (int method : {0, 4}) {
        SCOPED_TRACE(method);
        arjtest::TempDir dir;
        MakeTree(dir.path() / "tree");
        MakeFile(dir.path() / "fake-arj32", "#!/bin/sh\n");
        pkg::Options options;
        options.method = method;
        options.extractor = dir.path() / "fake-arj32";
        options.check.annexes = {"A", "B"};  // the installations name their annex
        pkg::BuildPackage(dir.path() / "tree", dir.path() / "out", options);

        EXPECT_EQ(arjtest::ReadBytes(dir.path() / "out/e5"), arjtest::ToBytes("#!/bin/sh\n"));
        struct stat st {};
        ASSERT_EQ(stat((dir.path() / "out/e5").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0111, 0111u);

        // Unpacked with the password the tool passes, the Firmware tree comes back whole.
        fs::create_directory(dir.path() / "home");
        auto tree = arj::OpenOutputTree((dir.path() / "home").string());
        arj::FileSource src((dir.path() / "out/files").string());
        arj::ExtractOptions eo;
        eo.password = "mixtures:59317460";
        arj::ExtractArchive(src, *tree, eo);
        for (const auto& f : fs::recursive_directory_iterator(dir.path() / "tree")) {
            const fs::path rel = fs::relative(f.path(), dir.path() / "tree");
            const fs::path got = dir.path() / "home" / rel;
            ASSERT_TRUE(fs::exists(got)) << rel;
            if (f.is_regular_file()) {
                EXPECT_EQ(arjtest::ReadBytes(got), arjtest::ReadBytes(f.path())) << rel;
            }
        }
        EXPECT_TRUE(fs::is_directory(dir.path() / "home/Firmware/080902_REL9PB/1/empty"));

        // And the archive is really garbled: without the password it is refused.
        eo.password.reset();
        EXPECT_THROW(arj::ExtractArchive(src, *tree, eo), arj::Error);
    }
}

TEST(PackageBuild, MissingExtractorWritesNothing) {
    arjtest::TempDir dir;
    MakeTree(dir.path() / "tree");
    pkg::Options options;
    options.extractor = dir.path() / "nowhere";
    EXPECT_THROW(pkg::BuildPackage(dir.path() / "tree", dir.path() / "out", options),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(dir.path() / "out/files"));
}

TEST(PackageImage, HeaderCarriesTheVersion) {
    arjtest::TempDir dir;
    MakeFile(dir.path() / "payload", "image bytes");
    pkg::WriteFirmwareImage("4.1.0.14", dir.path() / "payload", dir.path() / "vxWorks.z");
    const Bytes image = arjtest::ReadBytes(dir.path() / "vxWorks.z");
    EXPECT_EQ(fwimage::ReadImageVersion(image), std::optional<std::string>("4.1.0.14"));
    EXPECT_EQ(Bytes(image.begin() + fwimage::kHeaderSize, image.end()),
              arjtest::ToBytes("image bytes"));
    EXPECT_THROW(pkg::WriteFirmwareImage("", dir.path() / "payload", dir.path() / "bad"),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(dir.path() / "bad"));
}

}  // namespace
