// SPDX-License-Identifier: Apache-2.0
// The test packages: a firmware tree packed by the package builder unpacks with the extractor it
// ships into the layout the tool expects, and the tool recognises the package's version.
#include "tests/support/firmware_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "firmware/package.h"
#include "firmware/versions.h"
#include "platform/posix/processes.h"
#include "tests/support/app_support.h"
#include "tests/support/process.h"

namespace {

using apptest::AppTest;
namespace fs = std::filesystem;

fs::path Bin(const std::string& name) {
    const char* dir = std::getenv("FLASHMOOR_BIN");
    return fs::path(dir ? dir : "bin") / name;
}

std::set<std::string> TreeBelow(const fs::path& root) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        names.insert(fs::relative(entry.path(), root).string());
    }
    return names;
}

std::vector<std::uint8_t> Bytes(const fs::path& path) {
    const std::string all = testsupport::ReadFile(path);
    return std::vector<std::uint8_t>(all.begin(), all.end());
}

class FirmwareTree : public AppTest {};

TEST_F(FirmwareTree, PackageUnpacksIntoTheToolsLayout) {
    struct Case {
        testsupport::FirmwareTreeOptions options;
        std::uint16_t code;
        const char* deviceVersion;
        std::set<std::string> package;  // below Firmware/<package>
    };
    testsupport::FirmwareTreeOptions plain;
    plain.packageName = "080902_REL9PB";
    testsupport::FirmwareTreeOptions isp;
    isp.packageName = "4.1.0.14";
    isp.withIsp = true;
    isp.ispDirectory = "Telco";
    isp.crlf = true;
    const Case cases[] = {
        {plain, 107, "USB_080902_REL9PB", {"allftp.txt", "vxWorks.z"}},
        {isp,
         109,
         "ADSL_4.1.0.14",
         {"allftp.txt", "vxWorks.z", "Telco", "Telco/oem.cfg", "Telco/AnnexA",
          "Telco/AnnexA/adsl.bin", "Telco/AnnexB", "Telco/AnnexB/adsl.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.packageName);
        const fs::path work = scratch_.path() / ("pkg-" + c.options.packageName);
        testsupport::WriteFirmwareTree(work / "tree", c.options);
        std::vector<std::string> build = {Bin("flashmoor-mkpkg").string()};
        if (c.options.withIsp) {
            // Made for installations that choose its ISP directory and an annex.
            build.insert(build.end(),
                         {"--isp", c.options.ispDirectory, "--annex", "A", "--annex", "B"});
        }
        build.insert(build.end(), {(work / "tree").string(), (work / "out").string()});
        const auto built = testsupport::RunProcess(build);
        ASSERT_EQ(built.exitCode, 0) << built.out << built.err;

        // Unpacked the way a run unpacks it: the working names, in the home directory.
        fs::remove_all(home_ / "Firmware");
        fs::copy_file(work / "out" / "files", home_ / "files.arj",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(work / "out" / "e5", home_ / "arj32.exe",
                      fs::copy_options::overwrite_existing);
        const auto unpacked = testsupport::RunProcess(
            {"sh", "-c", "cd \"$1\" && ./arj32.exe x -y -gmixtures:59317460 files.arj", "sh",
             home_.string()});
        ASSERT_EQ(unpacked.exitCode, 0) << unpacked.out << unpacked.err;

        std::set<std::string> expected = {"BootCode", "BootCode/boot.bin", "BootCode/bootver.txt",
                                          c.options.packageName};
        for (const std::string& name : c.package) {
            expected.insert(c.options.packageName + "/" + name);
        }
        EXPECT_EQ(TreeBelow(home_ / "Firmware"), expected);
        const fs::path package = home_ / "Firmware" / c.options.packageName;
        EXPECT_EQ(fwimage::ReadImageVersion(Bytes(package / "vxWorks.z")), c.deviceVersion);
        EXPECT_EQ(testsupport::ReadFile(package / "allftp.txt"),
                  testsupport::UpgradeScript(c.options));

        EXPECT_EQ(GetUpgradeVersion(), 1);
        EXPECT_EQ(PROC_PROF.UpgradeFirmwareVersion, c.options.packageName);
        EXPECT_EQ(PROC_PROF.UpgradeVersion, c.code);
    }
}

// A run's start unpacks the package with the extractor it ships, which takes the password from a
// pipe: its arguments, as the platform reports them at its end, hold only the descriptor.
TEST_F(FirmwareTree, TheShippedExtractorTakesThePasswordFromAPipe) {
    testsupport::FirmwareTreeOptions options;
    options.packageName = "080902_REL9PB";
    const fs::path work = scratch_.path() / "pkg";
    testsupport::WriteFirmwareTree(work / "tree", options);
    const auto built = testsupport::RunProcess(
        {Bin("flashmoor-mkpkg").string(), (work / "tree").string(), (work / "out").string()});
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    fs::copy_file(work / "out" / "files", home_ / "files");
    fs::copy_file(work / "out" / "e5", home_ / "e5");

    std::mutex mutex;
    std::vector<std::pair<std::string, unsigned>> ends;
    plat::posix::ObserveProcessEnds([&](const std::string& line, unsigned code) {
        std::lock_guard lock(mutex);
        ends.emplace_back(line, code);
    });
    ASSERT_EQ(UnzipFile(), 1);
    const bool ended = apptest::WaitFor([&] {
        std::lock_guard lock(mutex);
        return !ends.empty();
    });
    plat::posix::ObserveProcessEnds({});
    ASSERT_TRUE(ended);
    EXPECT_EQ(ends.front().first, Home("arj32") + " x -y --secret-word-fd=3 files.arj");
    EXPECT_EQ(ends.front().second, 0u);
    EXPECT_TRUE(fs::is_directory(home_ / "Firmware" / options.packageName));
}

// The demo's shell script writes the same tree, byte for byte, as the library does.
TEST_F(FirmwareTree, DemoScriptPacksTheSameTree) {
    const char* fixtures = std::getenv("FLASHMOOR_FIXTURES");
    ASSERT_NE(fixtures, nullptr);
    const fs::path script =
        fs::path(fixtures).parent_path().parent_path() / "scripts" / "make-demo-package.sh";
    testsupport::FirmwareTreeOptions options;
    options.packageName = "Telco_080902_REL9P";
    options.withIsp = true;
    options.ispDirectory = "OEM";
    options.crlf = true;
    const fs::path work = scratch_.path() / "demo";
    testsupport::WriteFirmwareTree(work / "library", options);

    const auto made =
        testsupport::RunProcess({script.string(), "--name", options.packageName, "--isp", "OEM",
                                 "--crlf", "--bin", Bin("").string(), (work / "out").string()});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    fs::create_directories(work / "unpacked");
    fs::copy_file(work / "out" / "files", work / "unpacked" / "files.arj");
    fs::copy_file(work / "out" / "e5", work / "unpacked" / "arj32.exe");
    const auto unpacked = testsupport::RunProcess(
        {"sh", "-c", "cd \"$1\" && ./arj32.exe x -y -gmixtures:59317460 files.arj", "sh",
         (work / "unpacked").string()});
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.out << unpacked.err;

    const fs::path ours = work / "library" / "Firmware";
    const fs::path theirs = work / "unpacked" / "Firmware";
    ASSERT_EQ(TreeBelow(theirs), TreeBelow(ours));
    for (const std::string& name : TreeBelow(ours)) {
        if (fs::is_regular_file(ours / name)) {
            EXPECT_TRUE(testsupport::ReadFile(ours / name) == testsupport::ReadFile(theirs / name))
                << name;
        }
    }
    EXPECT_EQ(fwimage::ReadImageVersion(Bytes(theirs / options.packageName / "vxWorks.z")),
              "USB_080902_REL9P");
}

// The script holds its steps after two header lines, stores the image in TMP first and ends with
// bye; with the ISP files it visits the OEM and annex directories and comes back. No step line
// holds a semicolon (it would be a remark) or a keyword other than its own.
TEST(UpgradeScript, StepsInOrder) {
    testsupport::FirmwareTreeOptions options;
    options.withIsp = true;
    const std::string script = testsupport::UpgradeScript(options);
    std::vector<std::string> steps;
    std::size_t pos = 0;
    while (pos < script.size()) {
        const std::size_t end = script.find('\n', pos);
        const std::string line = script.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.find(';') == std::string::npos) {
            steps.push_back(line);
        }
    }
    const std::vector<std::string> expected = {"Firmware upgrade script",
                                               "Package 080902_REL9PB",
                                               "cd TMP",
                                               "put vxWorks.z",
                                               "ChangeToOEM",
                                               "put oem.cfg",
                                               "ChangeToAnnex",
                                               "put adsl.bin",
                                               "ChangeToFW",
                                               "cd doc",
                                               "del update.htm",
                                               "bye"};
    EXPECT_EQ(steps, expected);
    for (std::size_t i = 2; i < steps.size(); ++i) {
        int keywords = 0;
        for (const char* keyword :
             {"put", "del", "cd", "ChangeToOEM", "ChangeToAnnex", "ChangeToFW", "bye"}) {
            keywords += steps[i].find(keyword) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(keywords, 1) << steps[i];
    }
}

}  // namespace
