// SPDX-License-Identifier: Apache-2.0
// How whole runs end: a package that cannot be unpacked, a new FTP control connection that
// cannot be set up (after the web interlude, for the removal pass), and a refused login whose
// prompt opens a new main dialog. Each run ends with its line, the dialog usable and the home
// directory at rest, and a next run in the same program start succeeds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/run_fixture.h"
#include "web/login_prompt.h"

namespace {

using runtest::RunTest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kFirmwareNotFound[] = "Firmware not found !";

// Holds a local port as another program would, so that the tool's bind to it fails.
class PortHolder {
  public:
    PortHolder(const char* address, std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &sa.sin_addr);
        held_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
                ::listen(fd_, 1) == 0;
    }
    ~PortHolder() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool held() const { return held_; }

  private:
    int fd_ = -1;
    bool held_ = false;
};

// Archive bytes into a file.
class FileSink : public arj::Sink {
  public:
    explicit FileSink(const fs::path& path) : out_(path, std::ios::binary | std::ios::trunc) {}
    void Write(std::span<const std::uint8_t> data) override {
        out_.write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
    }

  private:
    std::ofstream out_;
};

class RunEnd : public RunTest {};

// A package that is missing or broken ends the run at once with the package's message: no
// device is read, nothing waits for the readiness poll, and the package is at rest again.
TEST_F(RunEnd, ABrokenPackageEndsTheRunAtOnce) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& home)> spoil;  // applied to the package at rest
        std::string message;
        std::set<std::string> after;  // home entries afterwards
    };
    auto rewrite = [](const fs::path& file, const std::function<void(std::string&)>& change) {
        std::string bytes = testsupport::ReadFile(file);
        change(bytes);
        testsupport::WriteFile(file, bytes);
    };
    const std::vector<Case> cases = {
        {"truncated archive",
         [&](const fs::path& h) {
             rewrite(h / "files", [](std::string& b) { b.resize(b.size() / 2); });
         },
         kFirmwareNotFound,
         {"files", "e5"}},
        {"damaged archive",
         [&](const fs::path& h) {
             rewrite(h / "files", [](std::string& b) {
                 for (std::size_t i = b.size() / 3; i < b.size() / 3 + 64; ++i) b[i] ^= 0x5A;
             });
         },
         kFirmwareNotFound,
         {"files", "e5"}},
        {"empty archive",
         [&](const fs::path& h) { testsupport::WriteFile(h / "files", ""); },
         kFirmwareNotFound,
         {"files", "e5"}},
        {"wrong archive password",
         [](const fs::path&) { PROC_PROF.ArchivePassword = "not:the:password"; },
         kFirmwareNotFound,
         {"files", "e5"}},
        {"an archive without a firmware directory",
         [&](const fs::path& h) {
             // Only the boot code: the extractor succeeds, and no package is there.
             const fs::path tree = h.parent_path() / "bootonly";
             fs::create_directories(tree / "Firmware" / "BootCode");
             testsupport::WriteFile(tree / "Firmware" / "BootCode" / "boot.bin", "boot");
             FileSink sink(h / "files");
             pkg::WriteFirmwareArchive(tree, pkg::Options{}, sink);
         },
         kFirmwareNotFound,
         {"files", "e5"}},
        {"archive missing",
         [](const fs::path& h) { fs::remove(h / "files"); },
         "File Error:1 Can not find firmware file",
         {"e5"}},
        {"extractor missing",
         [](const fs::path& h) { fs::remove(h / "e5"); },
         "File Error:2 Can not find zip file",
         {"files"}},
        {"extractor cannot start",
         [](const fs::path& h) {
             fs::permissions(h / "e5",
                             fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                             fs::perm_options::remove);
         },
         "File Error:3",
         {"files", "e5"}},
    };
    StartDevice();
    RunMainDialog([&](plat::Window dialog) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            PutPackage();
            PROC_PROF.ArchivePassword = std::string(pkg::kDefaultPassword);
            c.spoil(home_);
            ClearTrace();

            ASSERT_TRUE(RunToEnd(dialog, 60s)) << LastStatusLine();
            EXPECT_EQ(RunBoxTexts(), std::vector<std::string>{c.message});
            EXPECT_EQ(LastStatusLine(), c.message);
            // The run ended before any readiness poll and before the device was read.
            EXPECT_FALSE(Traced("Timer 5"));
            EXPECT_EQ(PROC_PROF.CheckFirmwareTimes, 0u);
            EXPECT_FALSE(Traced("FD_CONNECT"));
            EXPECT_FALSE(Traced("PROC_PROF.UpgradeFirmwareVersion = 080902_REL9P"));
            EXPECT_EQ(HomeEntries(), c.after);
            fs::remove(home_ / "files");
            fs::remove(home_ / "e5");
        }
        EXPECT_TRUE(device_->journal().Entries("http_request").empty());
        PROC_PROF.ArchivePassword = std::string(pkg::kDefaultPassword);
        PutPackage();
        ExpectRunSucceeds(dialog);
    });
}

// A package that unpacks but that its script could not store whole (the builder would have
// refused it, so it is packed here without the builder's check): the device is read, and the
// run ends with the package's message as the script is loaded, before any FTP connection.
TEST_F(RunEnd, APackageItsScriptCannotStoreWholeEndsTheRunBeforeAnyFileIsStored) {
    struct Case {
        const char* name;
        std::string script;
        const char* isp;  // ISP.txt's choice
        std::uintmax_t bigSize;
        const char* traced;
    };
    const std::string steps = "Firmware upgrade script\r\nPackage 080902_REL9P\r\ncd TMP\r\n";
    const std::vector<Case> cases = {
        {"no bye step", steps + "put small.bin\r\nput vxWorks.z\r\n", "Telco", 10,
         "Script refused: no bye step from entry 2 on"},
        {"the ISP directory that ISP.txt chooses is not there",
         steps + "put vxWorks.z\r\nChangeToOEM\r\nput small.bin\r\nbye\r\n", "1", 10,
         "Package refused: ISP directory not found: "},
        {"a file too large for its watchdog", steps + "put vxWorks.z\r\nput big.bin\r\nbye\r\n",
         "Telco", 2824381,
         "Package refused: big.bin (2824381 bytes) can not be stored within its watchdog"},
    };
    RunMainDialog([&](plat::Window dialog) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const fs::path tree = scratch_.path() / "tree";
            fs::remove_all(tree);
            testsupport::FirmwareTreeOptions options;
            options.packageName = runtest::kPackageName;
            const fs::path package = testsupport::WriteFirmwareTree(tree, options);
            testsupport::WriteTreeFile(package / "allftp.txt", c.script);
            testsupport::WriteTreeFile(package / "Telco" / "small.bin", "small");
            testsupport::WriteTreeFile(package / "big.bin", "");
            fs::resize_file(package / "big.bin", c.bigSize);
            {
                FileSink sink(home_ / "files");
                pkg::WriteFirmwareArchive(tree, pkg::Options{}, sink);
            }
            fs::copy_file(extractor_, home_ / "e5", fs::copy_options::overwrite_existing);
            PROC_PROF.ISPDirectory = c.isp;
            StartDevice();
            ClearTrace();

            ASSERT_TRUE(RunToEnd(dialog, Scaled(60s) + 60s)) << LastStatusLine() << TraceTail();
            EXPECT_EQ(RunBoxTexts(), std::vector<std::string>{CatalogueText(msg::kCannotOpenIni)});
            const std::vector<std::string> trace = Trace();
            EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [&](const std::string& line) {
                return line.rfind(c.traced, 0) == 0;
            })) << TraceTail();
            EXPECT_TRUE(Traced("FD_CONNECT"));  // the device was read first
            EXPECT_TRUE(device_->journal().Entries("ftp_connection").empty()) << JournalTail();
            EXPECT_TRUE(device_->journal().Entries("file_stored").empty()) << JournalTail();
            EXPECT_EQ(HomeEntries(), AtRest());
        }
    });
}

// A new control connection that cannot be set up ends the run with its line; the progress line
// does not come back over it. The watchdog is armed for the new connection either way.
TEST_F(RunEnd, AReconnectionThatFailsEndsTheRun) {
    struct Case {
        const char* name;
        std::uint16_t waitFor;  // the state in which the next control port is taken away
    };
    const Case cases[] = {
        {"after the web interlude", run_state::PutUpdateHtm_1},
        {"for the removal pass", run_state::Reboot},
    };
    PutPackage();
    RunMainDialog([&](plat::Window dialog) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            StartDevice();
            ClearTrace();
            std::unique_ptr<PortHolder> holder;
            const std::size_t boxesBefore = op_.boxes.size();
            ASSERT_TRUE(plat::posix::PressButton(plat::ControlOf(dialog, main_dlg::kUpgrade)));
            ASSERT_TRUE(plat::posix::RunLoopUntil(
                [&] { return PROC_PROF.Run_State == c.waitFor || DialogIdle(); }, 120s));
            ASSERT_EQ(PROC_PROF.Run_State, c.waitFor) << StatusText() << TraceTail();
            // The next control connection binds the next local port.
            holder = std::make_unique<PortHolder>(
                "127.1.1.1", static_cast<std::uint16_t>(2077 + PROC_PROF.CtrlPortCounter));
            ASSERT_TRUE(holder->held());
            ASSERT_TRUE(plat::posix::RunLoopUntil(DialogIdle, 120s)) << LastStatusLine();

            EXPECT_EQ(LastStatusLine(), "Error: Can not bind Socket !! (3) !!");
            EXPECT_TRUE(Traced("Bind Error Code = " + std::to_string(plat::wsa::kAddressInUse)));
            EXPECT_TRUE(Traced("EnableUI in 0"));
            EXPECT_EQ(HomeEntries(), AtRest());
            for (std::size_t i = boxesBefore; i < op_.boxes.size(); ++i) {
                EXPECT_NE(op_.boxes[i].text, CatalogueText(msg::kUpgradeSucceeded));
            }
            // The progress line has stopped: over several of its periods the line stays.
            const std::string line = LastStatusLine();
            plat::posix::RunLoopUntil([] { return false; }, 300ms);
            EXPECT_EQ(LastStatusLine(), line);
            holder.reset();
        }
        ExpectRunSucceeds(dialog);
    });
}

// After a refused login the prompt shows while no run is left: its timers stopped, its tree
// removed, its connections closed. The prompt's new main dialog then runs a whole upgrade as a
// first one would.
TEST_F(RunEnd, TheLoginPromptStartsFromARunAtRest) {
    const std::string devicePassword = "devpass99";
    PutPackage();
    StartDevice({}, devicePassword);
    plat::Window first = nullptr;
    bool promptSeen = false;
    bool secondRan = false;
    op_.onDialog = [&](plat::Window top) {
        if (first == nullptr) {
            first = top;
            // The run reads the device, is refused, and the whole nested course follows.
            ASSERT_TRUE(plat::posix::PressButton(plat::ControlOf(top, main_dlg::kUpgrade)));
            ASSERT_TRUE(plat::posix::RunLoopUntil([&] { return secondRan; }, 120s));
            return;
        }
        if (top->templateId == resources::kDialogLogin) {
            promptSeen = true;
            EXPECT_EQ(PROC_PROF.Run_State, run_state::kIdle);
            EXPECT_EQ(PROC_PROF.WebConnSocket, plat::kInvalidSocket);
            EXPECT_EQ(HomeEntries(), AtRest());
            // Nothing of the interrupted run goes on while the prompt is open.
            // Over more than one period of every timer of a run, shortened as they are.
            ClearTrace();
            plat::posix::RunLoopUntil([] { return false; }, 2500ms);
            for (const std::string& line : Trace()) {
                EXPECT_EQ(line.rfind("Timer", 0), std::string::npos) << line;
            }
            plat::posix::TypeText(plat::ControlOf(top, login_dlg::kPassword), devicePassword);
            plat::posix::PressButton(plat::ControlOf(top, plat::kIdOk));
            return;
        }
        if (top->templateId == resources::kDialogMain) {
            EXPECT_TRUE(promptSeen);
            const std::size_t boxesBefore = op_.boxes.size();
            ClearTrace();
            ASSERT_TRUE(RunToEnd(top, Scaled(300s) + 60s)) << LastStatusLine();
            EXPECT_TRUE(RunReportedSuccess()) << ::testing::PrintToString(RunBoxTexts());
            for (std::size_t i = boxesBefore; i < op_.boxes.size(); ++i) {
                EXPECT_EQ(op_.boxes[i].text.rfind("File Error", 0), std::string::npos);
            }
            // One upload line: no timer of the interrupted run writes the progress line.
            const std::string status = StatusText();
            std::size_t uploads = 0;
            for (std::size_t at = status.find("Start to upload firmware file");
                 at != std::string::npos;
                 at = status.find("Start to upload firmware file", at + 1)) {
                ++uploads;
            }
            EXPECT_EQ(uploads, 1u) << status;
            EXPECT_EQ(HomeEntries(), AtRest());
            secondRan = true;
            EXPECT_TRUE(plat::posix::PressButton(plat::ControlOf(top, main_dlg::kClose)));
        }
    };
    plat::RunModalDialog(resources::kDialogMain, nullptr, MainDlgProc, 0);
    EXPECT_TRUE(promptSeen);
    EXPECT_TRUE(secondRan);
    EXPECT_EQ(HomeEntries(), AtRest());
    EXPECT_EQ(device_->State().firmwareVersion,
              testsupport::DeviceVersionFor(runtest::kPackageName));
}

// A device that floods the FTP control connection while a file waits for its data connection or
// is being sent, one whose "226" comes without any data connection, and one whose "221 Bye" loses
// its line end to the close: each run ends through the run end, the first ones with their own
// line and no success, the last with success; the dialog is usable and the home at rest, and a
// next run against a healthy device succeeds.
TEST_F(RunEnd, AnFtpDeviceThatFloodsOrCutsItsRepliesEndsTheRunCleanly) {
    struct Case {
        const char* schedule;
        std::vector<std::string> lines;  // one of them ends the run; none: the run succeeds
    };
    const std::string flood = "Error: The device floods the FTP connection !!";
    const Case cases[] = {
        {"STOR:2 flood 150-Still busy", {flood}},
        // A small file may be out before the flood has gathered: the bytes are then judged as
        // the file's confirmation, a reply longer than any may be.
        {"data:1 flood", {flood, "Error: The device's FTP reply is too long !!"}},
        {"STOR:2 no-data", {CatalogueText(msg::kUpgradeError)}},
        {"QUIT:1 no-line-end", {}},
    };
    PutPackage();
    RunMainDialog([&](plat::Window dialog) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.schedule);
            deviceSchedule_ = c.schedule;
            devsim::DeviceSim& device = StartDevice();
            ClearTrace();
            ASSERT_TRUE(RunToEnd(dialog, Scaled(300s) + 60s)) << StatusText() << TraceTail();
            ASSERT_FALSE(device.journal().Entries("fault").empty()) << JournalTail();
            if (c.lines.empty()) {
                EXPECT_TRUE(RunReportedSuccess()) << StatusText() << TraceTail();
            } else {
                EXPECT_FALSE(RunReportedSuccess()) << ::testing::PrintToString(RunBoxTexts());
                EXPECT_TRUE(std::any_of(c.lines.begin(), c.lines.end(), [](const std::string& l) {
                    return StatusText().find(l) != std::string::npos;
                })) << StatusText();
            }
            EXPECT_TRUE(DialogIdle());
            EXPECT_EQ(HomeEntries(), AtRest());
        }
        deviceSchedule_.clear();
        ExpectRunSucceeds(dialog);
    });
}

}  // namespace
