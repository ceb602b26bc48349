// SPDX-License-Identifier: Apache-2.0
// The real program's start of a run: the Upgrade press renames a real garbled package, starts
// the extractor that ships in it, and looks for the unpacked package as soon as the extractor
// has ended. The device is not read yet, so the test ends the program there; the next program
// start's Close repairs the package. Runs inside a private network namespace with one dummy
// interface whose address the fixture's adapter carries; nothing leaves the namespace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/netns.h"
#include "tests/support/process.h"
#include "tests/support/reg_builder.h"

namespace fs = std::filesystem;
using testsupport::RegFile;
using testsupport::SubkeyPath;

namespace {

constexpr char kGuid[] = "{1A2B3C4D-0000-1111-2222-333344445555}";
constexpr char kLineEnd[] = "\n\r\r\n";
constexpr char kPassword[] = "e2e pass:42";  // a blank inside: still one argument
constexpr char kPackage[] = "PKG_080902_REL9";
constexpr char kDebianArj[] = "/usr/bin/arj";

// The namespace's interfaces carry the addresses the fixtures' adapters have.
class Namespace : public ::testing::Environment {
  public:
    void SetUp() override { testsupport::PrepareNamespace({{"d0", "192.168.1.10/24"}}); }
};
const auto* const kNamespace = ::testing::AddGlobalTestEnvironment(new Namespace);

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

RegFile OneAdapter() {
    RegFile reg;
    reg.Key(SubkeyPath(testsupport::kNtInterfaces, kGuid))
        .TextList("IPAddress", {"192.168.1.10"})
        .Number("EnableDHCP", 0)
        .TextList("DefaultGateway", {"192.168.1.254"});
    return reg.Key(SubkeyPath(testsupport::kNtAdapterClass, "0001"))
        .Text("NetCfgInstanceId", kGuid)
        .Text("DriverDesc", "Fast NIC")
        .Text("MatchingDeviceId", "pci\\ven_10ec");
}

class UpgradeStart : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps apart runs of the suite that share the machine.
        dir_ = fs::temp_directory_path() / ("flashmoor-upgrade-" + std::to_string(::getpid()) +
                                            "-" + std::string(info->name()));
        fs::remove_all(dir_);
        home_ = dir_ / "home";
        fs::create_directories(home_ / "drive");
        const char* bin = std::getenv("FLASHMOOR_BIN");
        ASSERT_NE(bin, nullptr);
        bin_ = bin;
        std::ofstream(home_ / "net.reg") << OneAdapter().str();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A package as the builder ships it: a tree garbled into "files" by Debian's arj, and an
    // extractor as "e5".
    void MakePackage(const fs::path& extractor) {
        const fs::path src = dir_ / "src";
        fs::create_directories(src / "Firmware" / "BootCode");
        fs::create_directories(src / "Firmware" / kPackage / "Telco" / "AnnexA");
        std::ofstream(src / "Firmware" / "BootCode" / "boot.bin") << "boot code";
        std::ofstream(src / "Firmware" / kPackage / "allftp.txt") << "bin\r\nput fw.bin\r\nbye\r\n";
        std::ofstream(src / "Firmware" / kPackage / "Telco" / "AnnexA" / "fw.bin")
            << std::string(5000, 'f');
        const fs::path saved = fs::current_path();
        fs::current_path(src);
        const auto made =
            testsupport::RunProcess({kDebianArj, "a", "-r", std::string("-g") + kPassword,
                                     (dir_ / "files.arj").string(), "Firmware"});
        fs::current_path(saved);
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        fs::rename(dir_ / "files.arj", home_ / "files");
        fs::copy_file(extractor, home_ / "e5");
        fs::permissions(home_ / "e5", fs::perms::owner_all, fs::perm_options::add);
    }

    // Starts the program in the home directory with an operator script; returns its process.
    pid_t Start(const std::string& script, const fs::path& home) {
        std::ofstream(home / "operator.txt") << script;
        const std::string program = (bin_ / "flashmoor").string();
        std::vector<std::string> args = {
            program, "--ui=plain", "--registry=" + (home_ / "net.reg").string(),
            "--drive-c=" + (home_ / "drive").string(), "--operator=operator.txt"};
        const std::string out = (dir_ / "out.txt").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(home.c_str()) != 0) {
                ::_exit(126);
            }
            std::freopen("/dev/null", "r", stdin);
            std::freopen(out.c_str(), "a", stdout);
            ::setenv("LANG", "C", 1);
            ::setenv("FLASHMOOR_ARCHIVE_PASSWORD", kPassword, 1);
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }

    int Wait(pid_t pid) { return testsupport::WaitForExit(pid); }

    std::vector<std::string> LogMessages() const {
        std::vector<std::string> messages;
        const std::string log = ReadAll(home_ / "drive" / "temp" / "UpgradeLog.txt");
        std::size_t pos = 0;
        while (pos < log.size()) {
            const std::size_t end = log.find(kLineEnd, pos);
            if (end == std::string::npos) {
                break;
            }
            std::string entry = log.substr(pos, end - pos);
            const std::string prefix = "flashmoor: ";
            if (entry.rfind(prefix, 0) == 0) {
                entry.erase(0, prefix.size());
            }
            messages.push_back(entry);
            pos = end + 4;
        }
        return messages;
    }

    // Waits until the log holds a message that starts with `start` (at most 30 s).
    bool WaitForLog(const std::string& start) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& m : LogMessages()) {
                if (m.rfind(start, 0) == 0) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::set<std::string> HomeEntries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(home_)) {
            const std::string name = e.path().filename().string();
            if (name != "drive" && name != "net.reg" && name != "operator.txt") {
                names.insert(name);
            }
        }
        return names;
    }

    fs::path dir_, home_, bin_;
};

TEST_F(UpgradeStart, ThePackageIsFoundWhenTheExtractorEnds) {
    struct Case {
        const char* name;
        fs::path extractor;
    };
    const Case cases[] = {{"our extractor", ""}, {"Debian's arj", kDebianArj}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "src");
        for (const auto& e : HomeEntries()) fs::remove_all(home_ / e);
        MakePackage(c.extractor.empty() ? bin_ / "arj32" : c.extractor);

        const pid_t tool = Start("press Upgrade\n", home_);
        // The run goes on to read the device (none answers here), and the test ends the program
        // outright, as a crash would: no clean-up runs.
        const bool reached = WaitForLog("Prepare to connect");
        ::kill(tool, SIGKILL);
        Wait(tool);
        ASSERT_TRUE(reached) << ReadAll(dir_ / "out.txt");

        const std::string h = fs::canonical(home_).string();
        const std::vector<std::string> expected = {
            "Check setting value",
            "UnzipFile",
            "can ren RenZipFileName to ZipFileName",
            "can ren RenArjName to ArjName",
            "CreateProcess = " + h + "/arj32 x -y -g******** files.arj",
            "execute arj process",
            "arj process ended, exit code = 0",
            "PROC_PROF.AllFirmwareDirectory = " + h + "/Firmware",
            std::string("PROC_PROF.FirmwareDirectory[1] = ") + kPackage,
            std::string("PROC_PROF.UpgradeFirmwareVersion = ") + kPackage,
        };
        const std::vector<std::string> log = LogMessages();
        auto at = log.begin();
        for (const std::string& m : expected) {
            at = std::find(at, log.end(), m);
            ASSERT_NE(at, log.end()) << "missing or out of order: " << m;
        }
        // The check ran at the extractor's end, not at the readiness poll: the poll's first
        // expiry, if a slow machine got that far, came after it.
        const auto check = std::find(log.begin(), log.end(),
                                     "PROC_PROF.AllFirmwareDirectory = " + h + "/Firmware");
        EXPECT_EQ(std::find(log.begin(), check, "Timer 5"), check);
        EXPECT_EQ(ReadAll(home_ / "drive" / "temp" / "UpgradeLog.txt").find("pass:42"),
                  std::string::npos);
        EXPECT_EQ(ReadAll(dir_ / "out.txt").find("pass:42"), std::string::npos);
        EXPECT_NE(ReadAll(dir_ / "out.txt").find("Catching Firmware version"), std::string::npos);

        // The program ended in the middle of the run: the package is in its working state.
        EXPECT_EQ(HomeEntries(), (std::set<std::string>{"files.arj", "arj32.exe", "Firmware"}));
        EXPECT_EQ(ReadAll(home_ / "Firmware" / kPackage / "allftp.txt"),
                  "bin\r\nput fw.bin\r\nbye\r\n");
        EXPECT_EQ(fs::file_size(home_ / "Firmware" / kPackage / "Telco" / "AnnexA" / "fw.bin"),
                  5000u);

        // The next program start's clean-up returns the package to rest.
        EXPECT_EQ(Wait(Start("press Close\n", home_)), 1);
        EXPECT_EQ(HomeEntries(), (std::set<std::string>{"files", "e5"}));
    }
}

TEST_F(UpgradeStart, AStartDirectoryTooLongForTheRecordRefusesTheRun) {
    fs::path deep = home_;
    while (deep.string().size() <= 127) {
        deep /= "subdirectory";
    }
    fs::create_directories(deep);
    std::ofstream(deep / "files") << "archive";
    std::ofstream(deep / "e5") << "extractor";
    EXPECT_EQ(Wait(Start("press Upgrade\npress Close\n", deep)), 1);
    const std::string out = ReadAll(dir_ / "out.txt");
    EXPECT_NE(out.find("longer than 127 characters"), std::string::npos) << out;
    EXPECT_EQ(out.find("Catching Firmware version"), std::string::npos) << out;
    for (const std::string& m : LogMessages()) {
        EXPECT_NE(m, "UnzipFile");
    }
    EXPECT_TRUE(fs::exists(deep / "files"));
    EXPECT_TRUE(fs::exists(deep / "e5"));
}

}  // namespace
