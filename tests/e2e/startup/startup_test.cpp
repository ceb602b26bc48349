// SPDX-License-Identifier: Apache-2.0
// The real program's start-up: exit codes, operator boxes and the trace log it leaves behind.
// Runs inside a private network namespace with two dummy interfaces whose addresses the
// fixtures' adapters carry; nothing leaves the namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/netns.h"
#include "tests/support/reg_builder.h"

namespace fs = std::filesystem;
using testsupport::RegFile;
using testsupport::SubkeyPath;

namespace {

constexpr char kGuidA[] = "{1A2B3C4D-0000-1111-2222-333344445555}";
constexpr char kGuidB[] = "{9F8E7D6C-AAAA-BBBB-CCCC-DDDDEEEEFFFF}";
constexpr char kNoAdapter[] =
    "It doesn't have any active Network Adapter , Please check Network Adapter setting !";
constexpr char kNoGateway[] = "Please set Default Gateway in Network Adapter setting !";
constexpr char kLineEnd[] = "\n\r\r\n";

// The namespace's interfaces carry the addresses the fixtures' adapters have.
class Namespace : public ::testing::Environment {
  public:
    void SetUp() override {
        testsupport::PrepareNamespace({{"d0", "192.168.1.10/24"}, {"d1", "10.0.0.5/8"}});
    }
};
const auto* const kNamespace = ::testing::AddGlobalTestEnvironment(new Namespace);

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

RegFile NtInterface(RegFile reg, const char* guid, const char* address, const char* gateway,
                    const char* description) {
    reg.Key(SubkeyPath(testsupport::kNtInterfaces, guid))
        .TextList("IPAddress", {address})
        .Number("EnableDHCP", 0);
    if (gateway != nullptr) {
        reg.TextList("DefaultGateway", {gateway});
    }
    return reg.Key(SubkeyPath(testsupport::kNtAdapterClass, guid + 1 /* any subkey name */))
        .Text("NetCfgInstanceId", guid)
        .Text("DriverDesc", description)
        .Text("MatchingDeviceId", "pci\\ven_10ec");
}

struct Result {
    int exitCode = -1;
    std::string out;
};

// One program start in a directory of its own: the start directory, with the drive below it.
class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps apart runs of the suite that share the machine.
        dir_ = fs::temp_directory_path() / ("flashmoor-startup-" + std::to_string(::getpid()) +
                                            "-" + std::string(info->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "drive");
        const char* bin = std::getenv("FLASHMOOR_BIN");
        ASSERT_NE(bin, nullptr);
        program_ = fs::path(bin) / "flashmoor";
    }
    void TearDown() override { fs::remove_all(dir_); }

    void WriteFile(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }

    Result Run(const RegFile& reg, const std::string& script,
               const std::vector<std::string>& extra = {},
               const std::map<std::string, std::string>& env = {}) {
        WriteFile("net.reg", reg.str());
        WriteFile("operator.txt", script);
        std::vector<std::string> args = {program_.string(), "--ui=plain", "--registry=net.reg",
                                         "--drive-c=drive", "--operator=operator.txt"};
        args.insert(args.end(), extra.begin(), extra.end());
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            ADD_FAILURE() << "pipe";
            return {};
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[1], 1);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            const int devNull = ::open("/dev/null", O_RDONLY);
            ::dup2(devNull, 0);
            if (::chdir(dir_.c_str()) != 0) {
                ::_exit(126);
            }
            ::setenv("LANG", "C", 1);
            ::unsetenv("LC_ALL");
            ::unsetenv("LC_MESSAGES");
            for (const auto& [name, value] : env) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        Result result;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            result.out.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    std::string Log() const { return ReadAll(dir_ / "drive" / "temp" / "UpgradeLog.txt"); }

    // The log's entries without the program name and the four-byte line end.
    std::vector<std::string> LogMessages(const std::string& prefix = "flashmoor: ") const {
        std::vector<std::string> messages;
        const std::string log = Log();
        std::size_t pos = 0;
        while (pos < log.size()) {
            const std::size_t end = log.find(kLineEnd, pos);
            EXPECT_NE(end, std::string::npos) << "entry without its line end";
            if (end == std::string::npos) {
                break;
            }
            const std::string entry = log.substr(pos, end - pos);
            EXPECT_EQ(entry.rfind(prefix, 0), 0u) << entry;
            messages.push_back(entry.substr(std::min(prefix.size(), entry.size())));
            pos = end + 4;
        }
        return messages;
    }

    fs::path dir_;
    fs::path program_;
};

TEST_F(Startup, NoAdapterEndsWithExitCodeZero) {
    const Result r = Run(RegFile(), "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("message box \"Error\" (error icon) [OK]\n  " + std::string(kNoAdapter)),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Log().rfind("flashmoor: Version = V1.02u\n\r\r\n", 0), 0u) << Log();
}

TEST_F(Startup, OrderOfTheStartupTrace) {
    WriteFile("ISP.txt", "ISP_DIR=Telco\nAnnex=A\n");
    const RegFile reg = NtInterface(RegFile(), kGuidA, "192.168.1.10", "192.168.1.254", "Fast NIC");
    const Result r = Run(reg, "press Close\n", {}, {{"FLASHMOOR_DEVICE_PASSWORD", "n0t-in-trace"}});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const std::string home = fs::canonical(dir_).string();
    const std::vector<std::string> expected = {
        "Version = V1.02u",
        "PROC_PROF.HomeDorectory = " + home,
        "TmpBuff = ISP_DIR=Telco\\n",
        "PROC_PROF.ISPDirectory = Telco",
        "TmpBuff = Annex=A\\n",
        "PROC_PROF.AnnexType = A",
        "GetActiveIP",
        "iRet = 0",
        "pHostIP",
        "PROC_PROF.ActivePCIP[0] = 192.168.1.10",
        "PROC_PROF.ActivePCIP[1] = 10.0.0.5",
        "PROC_PROF.ActivePCIPNum = 2",
        "Get_Regedit",
        "2K",
        "",
        std::string("SubKeyName1 = ") + kGuidA,
        "szTmpValue = 192.168.1.10",
        "PROC_PROF.ActivePCIP[0] = 192.168.1.10",
        "szTmpValue2-1 = Fast NIC",
        "PCIP = 192.168.1.10",
        "DUTIP = 192.168.1.254",
        "szTmpValue3-1 = pci\\ven_10ec",
        "PROC_PROF.ActivePCIP[1] = 10.0.0.5",
        "PCIP = 192.168.1.10",
        "DUT IP = 192.168.1.254",
        "PROC_PROF.PCIP = 192.168.1.10 in Init_ConnectSocket",
        "PROC_PROF.DEVICEIP = 192.168.1.254 in Init_ConnectSocket",
        "EnableUI in 0",
        "PROC_PROF.HomeDirectory = " + home,
        "TmpStr1 = " + home + "/files.arj , TmpStr2 = " + home + "/files",
        "can not move this file",
        "TmpStr1 = " + home + "/arj32.exe , TmpStr2 = " + home + "/e5",
        "can not move this file",
        "DeleteDirectoryName = " + home + "/Firmware",
        "Delete File Complete",
    };
    EXPECT_EQ(LogMessages(), expected);
    EXPECT_EQ(Log().find("n0t-in-trace"), std::string::npos);
    EXPECT_EQ(r.out.find("n0t-in-trace"), std::string::npos);
}

TEST_F(Startup, ExitCodesOfTheAdapterBranches) {
    struct Case {
        const char* name;
        RegFile reg;
        std::vector<std::string> options;
        std::string script;
        int exitCode;
        std::string box;  // text of the box that ends start-up, if any
    };
    const RegFile one = NtInterface(RegFile(), kGuidA, "192.168.1.10", "192.168.1.254", "NIC A");
    const RegFile shortGateway = NtInterface(RegFile(), kGuidA, "192.168.1.10", "1.2.3.4", "NIC");
    const RegFile noGateway = NtInterface(RegFile(), kGuidA, "192.168.1.10", nullptr, "NIC A");
    const RegFile disconnected = NtInterface(RegFile(), kGuidA, "172.16.0.1", "172.16.0.254", "N");
    RegFile nineX;
    nineX.Key(SubkeyPath(testsupport::kBindings9x, "0000"))
        .Text("IPAddress", "192.168.1.10")
        .Text("DefaultGateway", "192.168.1.254");
    nineX.Key(SubkeyPath(testsupport::kAdapters9x, "0000")).Text("DriverDesc", "NE2000");
    const Case cases[] = {
        {"one adapter, Close", one, {}, "press Close\n", 1, ""},
        {"seven-character gateway passes", shortGateway, {}, "press Close\n", 1, ""},
        {"one adapter without gateway", noGateway, {}, "", 0, kNoGateway},
        {"adapter not active", disconnected, {}, "", 0, kNoAdapter},
        {"Windows 95", one, {"--os-version=4.0.9x"}, "", 0, kNoAdapter},
        {"NT 4.0", one, {"--os-version=4.0"}, "", 0, kNoAdapter},
        {"Windows 7", one, {"--os-version=6.1"}, "", 0, kNoAdapter},
        {"Windows 2000", one, {"--os-version=5.0"}, "press Close\n", 1, ""},
        {"Windows 98 layout", nineX, {"--os-version=4.10.9x"}, "press Close\n", 1, ""},
        {"Windows Me layout", nineX, {"--os-version=4.90.9x"}, "press Close\n", 1, ""},
        {"9x layout on XP", nineX, {"--os-version=5.1"}, "", 0, kNoAdapter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Run(c.reg, c.script, c.options);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        if (!c.box.empty()) {
            EXPECT_NE(r.out.find("message box \"Error\" (error icon) [OK]\n  " + c.box),
                      std::string::npos)
                << r.out;
        } else {
            EXPECT_NE(r.out.find("Flashmoor V1.02u"), std::string::npos) << r.out;
        }
    }
}

TEST_F(Startup, SeveralAdaptersAskTheOperator) {
    RegFile two = NtInterface(RegFile(), kGuidA, "192.168.1.10", "192.168.1.254", "NIC A");
    two = NtInterface(two, kGuidB, "10.0.0.5", "10.0.0.1", "NIC B");
    // The dialog is shown even when only one of the adapters has a gateway.
    RegFile secondWithoutGateway =
        NtInterface(RegFile(), kGuidA, "192.168.1.10", "192.168.1.254", "NIC A");
    secondWithoutGateway = NtInterface(secondWithoutGateway, kGuidB, "10.0.0.5", nullptr, "NIC B");
    struct Case {
        const char* name;
        RegFile reg;
        std::string script;
        int exitCode;
        std::string pcip;  // the main dialog's addresses, empty when it does not open
        std::string deviceip;
        bool gatewayBox;
    };
    const Case cases[] = {
        {"second adapter", two, "adapter 2\npress Close\n", 1, "10.0.0.5", "10.0.0.1", false},
        {"first adapter", two, "adapter 1\npress Close\n", 1, "192.168.1.10", "192.168.1.254",
         false},
        {"adapter without gateway", secondWithoutGateway, "adapter 2\npress Close\n", 0, "", "",
         true},
        {"first of two, only it has a gateway", secondWithoutGateway, "adapter 1\npress Close\n", 1,
         "192.168.1.10", "192.168.1.254", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Run(c.reg, c.script);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_NE(r.out.find("please select a network adapter"), std::string::npos) << r.out;
        const std::vector<std::string> log = LogMessages();
        const auto has = [&](const std::string& m) {
            return std::find(log.begin(), log.end(), m) != log.end();
        };
        if (!c.pcip.empty()) {
            EXPECT_TRUE(has("PROC_PROF.PCIP = " + c.pcip + " in Init_ConnectSocket")) << Log();
            EXPECT_TRUE(has("PROC_PROF.DEVICEIP = " + c.deviceip + " in Init_ConnectSocket"))
                << Log();
        } else {
            EXPECT_EQ(r.out.find("Flashmoor V1.02u"), std::string::npos) << r.out;
        }
        const std::string box =
            "message box \"Error\" (error icon) [OK]\n  " + std::string(kNoGateway);
        const std::size_t first = r.out.find(box);
        if (c.gatewayBox) {
            EXPECT_NE(first, std::string::npos) << r.out;
            EXPECT_EQ(r.out.find(box, first + 1), std::string::npos) << "one box only\n" << r.out;
        } else {
            EXPECT_EQ(first, std::string::npos) << r.out;
        }
    }
}

TEST_F(Startup, PrefixFollowsTheExecutableName) {
    fs::copy_file(program_, dir_ / "Tool.exe");
    program_ = dir_ / "Tool.exe";
    const Result r = Run(RegFile(), "");
    EXPECT_EQ(r.exitCode, 0);
    const std::vector<std::string> log = LogMessages("Tool: ");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Version = V1.02u");
}

TEST_F(Startup, LogThatCannotBeCreated) {
    struct Case {
        const char* lang;
        std::string caption;
    };
    const Case cases[] = {
        // The Traditional Chinese "error" (Big5 in the tool), shown on the terminal in UTF-8.
        {"zh_TW.UTF-8", "\xE9\x8C\xAF\xE8\xAA\xA4"},
        {"zh_HK", "\xE9\x8C\xAF\xE8\xAA\xA4"},
        {"zh_SG", "\xE9\x8C\xAF\xE8\xAA\xA4"},
        {"zh_CN.UTF-8", "Error"},
        {"fi_FI", "Error"},
    };
    fs::create_directories(dir_ / "drive" / "temp" / "UpgradeLog.txt");  // in the file's way
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        const Result r = Run(RegFile(), "", {}, {{"LANG", c.lang}});
        EXPECT_EQ(r.exitCode, 0);
        const std::string logBox = "message box \"" + c.caption +
                                   "\" (error icon) [OK]\n  can not create upgrade log file";
        const std::string adapterBox =
            "message box \"Error\" (error icon) [OK]\n  " + std::string(kNoAdapter);
        const std::size_t first = r.out.find(logBox);
        EXPECT_NE(first, std::string::npos) << r.out;
        // Start-up goes on without a log, and every later box is English.
        EXPECT_NE(r.out.find(adapterBox, first), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_directory(dir_ / "drive" / "temp" / "UpgradeLog.txt"));
    }
}

TEST_F(Startup, LogHeldByASecondCopy) {
    // The first copy holds its log open and unshared; the second cannot replace it, says so,
    // and runs on without a log.
    fs::create_directories(dir_ / "drive" / "temp");
    const fs::path log = dir_ / "drive" / "temp" / "UpgradeLog.txt";
    std::ofstream(log) << "first copy's trace";
    const int held = ::open(log.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const Result r = Run(RegFile(), "");
    ::close(held);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("can not create upgrade log file"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(kNoAdapter), std::string::npos) << r.out;
    EXPECT_EQ(ReadAll(log), "first copy's trace");
}

TEST_F(Startup, StartDirectoryTooLongForTheRecord) {
    // 128 characters do not fit; the home directory stays empty instead of being cut.
    fs::path deep = dir_;
    while (deep.string().size() <= 127) {
        deep /= "subdirectory";
    }
    fs::create_directories(deep);
    const fs::path saved = dir_;
    dir_ = deep;
    fs::create_directories(dir_ / "drive");
    const Result r = Run(RegFile(), "");
    EXPECT_EQ(r.exitCode, 0);
    const std::vector<std::string> log = LogMessages();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1], "PROC_PROF.HomeDorectory = ");
    dir_ = saved;
}

}  // namespace

namespace {

// The launcher's remaining options: the debugger output copies every trace line (also those
// written while the log is closed), and the terminal front end starts.
TEST_F(Startup, DebugOutputAndTerminalFrontEnd) {
    const RegFile reg = NtInterface(RegFile(), kGuidA, "192.168.1.10", "192.168.1.254", "Fast NIC");
    const Result r = Run(reg, "press Close\n", {"--debug-output=debug.txt", "--ui=tui"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const std::string debug = ReadAll(dir_ / "debug.txt");
    // Each debugger line ends in LF CR, without the log file's extra CR LF.
    EXPECT_EQ(debug.rfind("flashmoor: Version = V1.02u\n\r", 0), 0u) << debug;
    EXPECT_EQ(debug.find("\n\r\r\n"), std::string::npos);
    // After Close the clean-up has closed the log, yet its last lines still reach the debugger.
    EXPECT_NE(debug.find("flashmoor: EnableUI in 0\n\r"), std::string::npos) << debug;
    EXPECT_NE(r.out.find("dialog: Flashmoor V1.02u"), std::string::npos) << r.out;
}

}  // namespace
