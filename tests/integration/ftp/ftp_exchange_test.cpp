// SPDX-License-Identifier: Apache-2.0
// The FTP part of a run against the simulated device: a whole script, the exact command lines,
// the ports, and the device's faults, each ending the run with its own line.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devsim/device_sim.h"
#include "ftp/ftp.h"
#include "ftp/ftp_internal.h"
#include "ftp/script.h"
#include "platform/net.h"
#include "platform/ui.h"
#include "shared/catalogue.h"
#include "shared/profile.h"
#include "tests/support/app_support.h"
#include "web/connection.h"

namespace {

using namespace std::chrono_literals;
using apptest::fs::path;

constexpr char kDevice[] = "127.0.0.2";
constexpr char kIntruder[] = "127.0.0.3";  // another host on the computer's network

std::string Bytes(std::size_t size, unsigned seed) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>((i * 31 + seed * 7 + (i >> 5)) & 0xFF);
    }
    return data;
}

class FtpExchangeTest : public apptest::AppTest {
  protected:
    void SetUp() override {
        SetUpKeepingLocalPorts();
        SetParts(PROC_PROF.PCIPOctets, {"127", "0", "0", "1"});
        SetParts(PROC_PROF.DEVICEIPOctets, {"127", "0", "0", "2"});
        PROC_PROF.FtpPassword = "tulipcat";
        PROC_PROF.UpgradeSeqIndex = 2;
        PROC_PROF.UpgradeFirmwareVersion = "V1";
        // The fixed pauses (a closed connection's, the one after each transfer, the chunk gaps)
        // are shortened: the cases wait for the run's events, never for a pause's length.
        plat::posix::CurrentSettings().pauseDivisor = 100;
        package_ = path(Home()) / "Firmware" / "V1";
        apptest::fs::create_directories(package_);
    }
    void TearDown() override {
        device_.reset();
        AppTest::TearDown();
    }

    devsim::DeviceSim& StartDevice(
        devsim::Faults faults = {},
        std::function<void(const std::string&, std::uint16_t)> beforeDataConnect = {}) {
        devsim::Config config;
        config.address = kDevice;
        config.storageDir = (scratch_.path() / "flash").string();
        config.faults = faults;
        config.beforeDataConnect = std::move(beforeDataConnect);
        std::string error;
        EXPECT_TRUE(devsim::ParseSchedule(schedule_, config.schedule, error)) << error;
        device_ = std::make_unique<devsim::DeviceSim>(config);
        device_->Start();
        return *device_;
    }
    void WritePackage(const std::string& script,
                      const std::vector<std::pair<std::string, std::string>>& files) {
        testsupport::WriteFile(package_ / "allftp.txt", script);
        for (const auto& [name, data] : files) {
            apptest::fs::create_directories((package_ / name).parent_path());
            testsupport::WriteFile(package_ / name, data);
        }
    }

    // Closes the web client's connection and stops its watchdog; notices still queued for the
    // closed socket are ignored by the web client.
    static void TakeOutWebClient(plat::Window dialog) {
        plat::StopTimer(dialog, timer::kWebWatchdog);
        CloseWebSocket();
    }

    // Runs the main dialog, starts the FTP part in it and then `body`.
    void RunFtp(const std::function<void(plat::Window)>& body) {
        operator_.Reset();
        operator_.body = [body](plat::Window dialog) {
            StartFtpUpgrade(dialog);
            body(dialog);
            if (PROC_PROF.CtrlSocket != plat::kInvalidSocket) {
                Close_Socket(dialog);  // the run left the control connection to the device
            }
        };
        plat::RunModalDialog(resources::kDialogMain, nullptr, MainDlgProc, 0);
    }

    std::vector<std::string> Commands() const {
        std::vector<std::string> lines;
        for (const auto& entry : device_->journal().Entries("ftp_command")) {
            lines.push_back(devsim::BytesFromText(entry["line"].get<std::string>()));
        }
        return lines;
    }
    bool Journaled(const char* event) const { return !device_->journal().Entries(event).empty(); }
    static std::string StatusText() { return plat::GetText(PROC_PROF.hStatusBox, kStatusTextSize); }
    static bool StatusHas(const std::string& text) {
        return StatusText().find(text) != std::string::npos;
    }
    static void FireWatchdog(plat::Window dialog) {
        plat::SendToWindow(dialog, plat::kMsgTimer, timer::kFtpWatchdog, 0);
    }
    static bool RunEnded() {
        return PROC_PROF.Run_State == run_state::kIdle &&
               plat::IsControlEnabled(PROC_PROF.hUpgradeButton);
    }

    path package_;
    std::string schedule_;  // the device's fault schedule, for the next StartDevice
    std::unique_ptr<devsim::DeviceSim> device_;
};

TEST_F(FtpExchangeTest, RunsAWholeScriptAndHandsTheRebootToTheWebClient) {
    const std::string a = Bytes(3000, 1);  // three chunks, the last one short
    const std::string b = Bytes(kChunkSize, 2);
    WritePackage(
        "put never.bin\n"  // entries 0 and 1 are never run
        "; the steps\n"
        "cd never\n"
        "put a.bin\r\n"
        "put missing.bin\n"
        "cd doc\n"
        "del old.htm\n"
        "   \n"
        "ChangeToAnnex\n"
        "put c.bin\n"
        "ChangeToOEM\n"
        "put d.bin\n"
        "ChangeToFW\n"
        "put b.bin\n"
        "cd deldir\n"  // "del" comes before "cd": a delete of "ir"
        "cd TMP\n"     // no web interlude on this upgrade path: a plain directory change
        "bye\n",
        {{"a.bin", a},
         {"b.bin", b},
         {"never.bin", "x"},
         {"ISP1/AnnexB/c.bin", "annex"},
         {"ISP1/d.bin", ""},  // an empty file: one empty chunk
         {"ISP1/AnnexB/b.bin", "wrong directory"}});
    PROC_PROF.ISPDirectory = "ISP1";
    PROC_PROF.AnnexType = "B";
    PROC_PROF.UpgradeProcess = 201;
    StartDevice();
    const std::uint16_t ctrl = PROC_PROF.CtrlPortCounter;
    const std::uint16_t data = PROC_PROF.DataPortCounter;
    RunFtp([&](plat::Window) {
        ASSERT_TRUE(apptest::WaitFor([] { return PROC_PROF.Run_State == run_state::Reboot; }));
    });

    const std::string port = "PORT 127,0,0,1,8,";
    const std::vector<std::string> expected = {
        "USER admin\r\n",   "PASS tulipcat\r\n",
        "TYPE I\r\n",       port + std::to_string(62 + data) + "\r\n",
        "STOR a.bin\r\n",   "CWD doc\r\n",
        "DELE old.htm\r\n", port + std::to_string(63 + data) + "\r\n",
        "STOR c.bin\r\n",   port + std::to_string(64 + data) + "\r\n",
        "STOR d.bin\r\n",   port + std::to_string(65 + data) + "\r\n",
        "STOR b.bin\r\n",   "DELE ir\r\n",
        "CWD TMP\r\n",      "QUIT\r\n",
    };
    EXPECT_EQ(Commands(), expected);
    EXPECT_EQ(testsupport::ReadFile(scratch_.path() / "flash" / "RFA" / "a.bin"), a);
    EXPECT_EQ(testsupport::ReadFile(scratch_.path() / "flash" / "RFA" / "DOC" / "b.bin"), b);
    EXPECT_EQ(testsupport::ReadFile(scratch_.path() / "flash" / "RFA" / "DOC" / "c.bin"), "annex");
    EXPECT_TRUE(apptest::fs::exists(scratch_.path() / "flash" / "RFA" / "DOC" / "d.bin"));
    EXPECT_EQ(apptest::fs::file_size(scratch_.path() / "flash" / "RFA" / "DOC" / "d.bin"), 0u);

    const auto connections = device_->journal().Entries("ftp_connection");
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0]["peer"], "127.0.0.1:" + std::to_string(kFtpControlPortBase + ctrl));
    const auto transfers = device_->journal().Entries("data_connection");
    ASSERT_EQ(transfers.size(), 4u);
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        EXPECT_EQ(transfers[i]["used"], "127.0.0.1:" + std::to_string(kFtpDataPortBase + data + i));
    }
    EXPECT_EQ(PROC_PROF.CtrlPortCounter, ctrl + 1);
    EXPECT_EQ(PROC_PROF.DataPortCounter, data + 4);

    EXPECT_EQ(PROC_PROF.FirmwareSent, 1u);
    EXPECT_EQ(PROC_PROF.CheckTimes, 0);
    EXPECT_TRUE(Traced("Prepare to connect"));  // the web client takes the run on
    EXPECT_TRUE(Traced("missing.bin not found"));
    for (const std::string& line : Trace()) {
        EXPECT_EQ(line.find("tulipcat"), std::string::npos) << line;
    }
}

// Faults of the device that leave the exchange waiting: the watchdog ends the run with the line
// of the state it waited in (the expiry is delivered at once instead of after its period).
TEST_F(FtpExchangeTest, TheWatchdogEndsAWaitingRunWithTheLineOfItsState) {
    struct Case {
        const char* name;
        devsim::Faults faults;
        std::uint16_t waitsIn;
        const char* event;  // journaled once the device has done its part
        std::string line;
    };
    devsim::Faults noGreeting;
    noGreeting.noGreeting = true;
    devsim::Faults rejectPass;
    rejectPass.rejectPass = true;
    const std::vector<Case> cases = {
        {"no greeting", noGreeting, run_state::FTP_GREETING, "ftp_connection",
         fixed_msg::kCheckAdapter},
        {"530 on PASS", rejectPass, run_state::FTP_PASS, "ftp_reply", fixed_msg::kFtpPass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WritePackage("a\nb\nput a.bin\nbye\n", {{"a.bin", Bytes(2000, 3)}});
        StartDevice(c.faults);
        RunFtp([&](plat::Window dialog) {
            ASSERT_TRUE(apptest::WaitFor([&] {
                return PROC_PROF.Run_State == c.waitsIn && Journaled(c.event) &&
                       (c.waitsIn != run_state::FTP_PASS ||
                        device_->journal().Entries("ftp_reply").size() >= 3);
            }));
            FireWatchdog(dialog);
            EXPECT_TRUE(StatusHas(c.line)) << StatusText();
            EXPECT_TRUE(RunEnded());
        });
    }
}

// Faults that end the run by themselves, or through the watchdog once the device goes silent.
TEST_F(FtpExchangeTest, ATransferTheDeviceDoesNotConfirmEndsTheRun) {
    struct Case {
        const char* name;
        devsim::Faults faults;
        std::vector<std::string> lines;  // one of them ends the run
    };
    devsim::Faults abort451;
    abort451.abortTransfer = true;
    devsim::Faults drop;
    drop.dropDataAfter = 3000;
    devsim::Faults closed;
    closed.closeAfterLogin = true;
    const std::string upgradeError = CatalogueText(msg::kUpgradeError);
    const std::vector<Case> cases = {
        {"451 instead of 226", abort451, {upgradeError}},
        {"data connection dropped mid-file",
         drop,
         {upgradeError, "Can not send Packet ! Please press \"Upgrade\" button again !",
          fixed_msg::kCannotWriteFlash}},
        {"closed after login",
         closed,
         {fixed_msg::kCannotReceivePacket, fixed_msg::kFtpType,
          "Can not send Packet ! Please press \"Upgrade\" button again !"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WritePackage("a\nb\nput a.bin\nbye\n", {{"a.bin", Bytes(200000, 4)}});
        StartDevice(c.faults);
        RunFtp([&](plat::Window dialog) {
            apptest::WaitFor([] { return RunEnded(); });
            if (!RunEnded()) {
                FireWatchdog(dialog);  // the device went silent instead of answering
            }
            EXPECT_TRUE(RunEnded());
            bool found = false;
            for (const std::string& line : c.lines) {
                found = found || StatusHas(line);
            }
            EXPECT_TRUE(found) << StatusText();
        });
        EXPECT_FALSE(Journaled("file_stored"));
        if (c.lines.front() == upgradeError && StatusHas(upgradeError)) {
            EXPECT_EQ(operator_.BoxTexts(), std::vector<std::string>{upgradeError});
        }
    }
}

// The "cd TMP" step of an upgrade path with a web interlude: the web client takes over first;
// after it the exchange restarts on a new control connection, visits "doc", then "TMP". Once
// the device runs the new firmware, a last pass removes the page file.
TEST_F(FtpExchangeTest, TheInterludeAndTheRemovalSequenceRestartOnNewConnections) {
    WritePackage("a\nb\ncd TMP\nbye\n", {});
    PROC_PROF.UpgradeProcess = 200;
    StartDevice();
    RunFtp([&](plat::Window dialog) {
        ASSERT_TRUE(
            apptest::WaitFor([] { return PROC_PROF.Run_State == run_state::PutUpdateHtm_1; }));
        EXPECT_EQ(PROC_PROF.TmpStage, 1u);
        EXPECT_EQ(PROC_PROF.UpgradeSeqIndex, 2u);
        EXPECT_TRUE(Traced("Prepare to connect"));
        // The web side's part is played by hand here: its connection is taken out of the way.
        TakeOutWebClient(dialog);
        // What the web side does once the device answers again.
        Close_Socket(dialog);
        PROC_PROF.Run_State = run_state::FTP_GREETING;
        ASSERT_EQ(Init_ConnectSocket(dialog), 1);
        ASSERT_TRUE(apptest::WaitFor([] { return PROC_PROF.Run_State == run_state::Reboot; }));
        TakeOutWebClient(dialog);
        // The removal pass after the version check.
        PROC_PROF.UpgradeVerified = 1;
        PROC_PROF.Run_State = run_state::FTP_GREETING;
        ASSERT_EQ(Init_ConnectSocket(dialog), 1);
        ASSERT_TRUE(apptest::WaitFor([this] { return TraceCount("Bye") == 2; }));
    });
    const std::vector<std::string> login = {"USER admin\r\n", "PASS tulipcat\r\n", "TYPE I\r\n"};
    std::vector<std::string> expected = login;
    expected.insert(expected.end(), login.begin(), login.end());
    for (const char* line : {"CWD doc\r\n", "CWD TMP\r\n", "QUIT\r\n"}) {
        expected.push_back(line);
    }
    expected.insert(expected.end(), login.begin(), login.end());
    for (const char* line : {"CWD DOC\r\n", "DELE default.htm\r\n", "QUIT\r\n"}) {
        expected.push_back(line);
    }
    EXPECT_EQ(Commands(), expected);
    EXPECT_TRUE(Journaled("file_deleted"));
    EXPECT_EQ(device_->journal().Entries("ftp_connection").size(), 3u);
}

// Steps that never reach the device: directory changes on this computer, and the keyword order
// that makes a cd line naming "put" a put step. The script then ends without its bye step.
TEST_F(FtpExchangeTest, StepsOnThisComputerAndTheEndOfTheScript) {
    struct Case {
        const char* name;
        const char* isp;
        const char* annex;
        const char* step;
        std::vector<std::string> traced;
        std::vector<std::string> notTraced;
        std::string ends = "Error: The upgrade script ends without a bye step !!";
    };
    const std::string exe = (package_ / "").string();
    const std::vector<Case> cases = {
        {"annex in lower case selects the ISP directory",
         "ISP1",
         "a",
         "ChangeToAnnex\n",
         {"FilePath = " + exe + "ISP1", "Set Directory = " + exe + "ISP1", "iRet = 1"},
         {}},
        {"ISP directory leading out of the package",
         "../../outside",
         "",
         "ChangeToOEM\n",
         {"iRet = 0"},
         {"Set Directory = " + exe + "../../outside"},
         "Error: The ISP directory ../../outside leads out of the firmware package !!"},
        {"cd line naming put", "", "", "cd putdir\n", {"ir not found"}, {"change directory"}},
        {"put file linked to a file outside the package",
         "",
         "",
         "put link.bin\n",
         {"link.bin not found"},
         {"TmpStr1 = 127,0,0,1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        apptest::fs::create_directories(package_ / "ISP1");
        apptest::fs::create_directories(package_.parent_path() / ".." / "outside");
        testsupport::WriteFile(package_.parent_path() / ".." / "outside" / "secret.bin", "x");
        apptest::fs::create_symlink(package_.parent_path() / ".." / "outside" / "secret.bin",
                                    package_ / "link.bin");
        apptest::fs::current_path(package_);
        PROC_PROF.ExeFirmwareDirectory = exe;
        PROC_PROF.ISPDirectory = c.isp;
        PROC_PROF.AnnexType = c.annex;
        PROC_PROF.UpgradeSeq[2] = c.step;
        PROC_PROF.UpgradeSeqNum = 3;
        operator_.Reset();
        operator_.body = [&c](plat::Window dialog) {
            RunUpgradeSeq(dialog);
            EXPECT_TRUE(StatusHas(c.ends)) << StatusText();
            EXPECT_TRUE(RunEnded());
        };
        plat::RunModalDialog(resources::kDialogMain, nullptr, MainDlgProc, 0);
        for (const std::string& line : c.traced) {
            EXPECT_TRUE(Traced(line)) << line;
        }
        for (const std::string& line : c.notTraced) {
            EXPECT_FALSE(Traced(line)) << line;
        }
    }
}

// The watchdog's line for the state it expires in; in a state without one it only stops.
TEST_F(FtpExchangeTest, TheWatchdogLineNamesTheStateItExpiredIn) {
    struct Case {
        std::uint16_t state;
        std::string line;  // empty: the run goes on
    };
    const std::vector<Case> cases = {
        {run_state::FTP_GREETING, fixed_msg::kCheckAdapter},
        {run_state::FTP_USER, fixed_msg::kFtpUser},
        {run_state::FTP_PORT, fixed_msg::kFtpPort},
        {run_state::FTP_FILE, fixed_msg::kFtpStor},
        {run_state::FTP_SEND, "Error: Upgrade failed. Please try again !! (4)"},
        {run_state::FTP_STORED, "Error: Can not Write into Flash !! (5).\r\n"},
        {run_state::FTP_QUIT, "Error: Can not build FTP connect (QUIT) !!"},
        {run_state::PutUpdateHtm_1, ""},
    };
    operator_.Reset();
    operator_.body = [&cases](plat::Window dialog) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.state);
            plat::SetText(PROC_PROF.hStatusBox, "");
            plat::EnableControl(PROC_PROF.hUpgradeButton, false);
            PROC_PROF.Run_State = c.state;
            FireWatchdog(dialog);
            if (c.line.empty()) {
                EXPECT_EQ(PROC_PROF.Run_State, c.state);
                EXPECT_EQ(StatusText(), "");
            } else {
                EXPECT_TRUE(RunEnded());
                const std::string text = StatusText();
                ASSERT_GE(text.size(), c.line.size()) << text;
                EXPECT_EQ(text.substr(text.size() - c.line.size()), c.line) << text;
            }
        }
    };
    plat::RunModalDialog(resources::kDialogMain, nullptr, MainDlgProc, 0);
}

// Without its script the FTP part does not begin: no connection, and the run is ended.
TEST_F(FtpExchangeTest, AMissingScriptOpensNoConnection) {
    StartDevice();
    PROC_PROF.Run_State = run_state::GetMAC;
    RunFtp([](plat::Window) {
        EXPECT_EQ(PROC_PROF.CtrlSocket, plat::kInvalidSocket);
        EXPECT_TRUE(RunEnded());
    });
    EXPECT_EQ(operator_.BoxTexts(), std::vector<std::string>{CatalogueText(msg::kCannotOpenIni)});
    EXPECT_FALSE(Traced("Init_ConnectSocket"));
    EXPECT_FALSE(Journaled("ftp_connection"));
}

// A local port held by another socket: the control connection still uses up its port, the data
// connection announces and binds the same port again next time.
TEST_F(FtpExchangeTest, AFailedBindUsesUpOnlyAControlPort) {
    StartDevice();
    operator_.Reset();
    operator_.body = [this](plat::Window dialog) {
        ASSERT_EQ(plat::SocketLibStart(0x0102), 0);  // for the sockets that hold the ports
        const std::uint32_t local = *plat::ParseDottedAddress("127.0.0.1");
        const auto hold = [local](unsigned port) {
            const plat::Socket s = plat::TcpSocket();
            EXPECT_EQ(plat::SocketBind(s, {local, static_cast<std::uint16_t>(port)}), 0);
            EXPECT_EQ(plat::SocketListen(s, 1), 0);
            return s;
        };
        const std::uint16_t ctrl = PROC_PROF.CtrlPortCounter;
        const plat::Socket heldCtrl = hold(kFtpControlPortBase + ctrl);
        EXPECT_EQ(Init_ConnectSocket(dialog), 0);
        EXPECT_TRUE(StatusHas("Error: Can not bind Socket !! (3) !!\r\n")) << StatusText();
        EXPECT_EQ(PROC_PROF.CtrlPortCounter, ctrl + 1);
        PROC_PROF.Run_State = run_state::FTP_GREETING;
        ASSERT_EQ(Init_ConnectSocket(dialog), 1);
        ASSERT_TRUE(apptest::WaitFor([this] { return Journaled("ftp_connection"); }));
        EXPECT_EQ(device_->journal().Entries("ftp_connection")[0]["peer"],
                  "127.0.0.1:" + std::to_string(kFtpControlPortBase + ctrl + 1));

        const std::uint16_t data = PROC_PROF.DataPortCounter;
        const plat::Socket heldData = hold(kFtpDataPortBase + data);
        EXPECT_EQ(Init_DataSocket(dialog), 0);
        EXPECT_TRUE(StatusHas("Error: Can not bind Socket !! (4) !!\r\n")) << StatusText();
        EXPECT_EQ(PROC_PROF.DataPortCounter, data);
        plat::SocketClose(heldData);
        ASSERT_EQ(plat::SocketLibStart(0x0102), 0);
        EXPECT_EQ(Init_DataSocket(dialog), 1);
        EXPECT_EQ(PROC_PROF.DataPortCounter, data + 1);
        plat::SocketClose(heldCtrl);
        Close_Socket(dialog);
        plat::SocketLibStop();
    };
    plat::RunModalDialog(resources::kDialogMain, nullptr, MainDlgProc, 0);
}

TEST_F(FtpExchangeTest, AnAcceptWokenByCloseSocketReportsThePutLine) {
    PROC_PROF.UpgradeSeq[2] = "put a.bin\n";
    PROC_PROF.UpgradeSeqIndex = 3;
    operator_.Reset();
    operator_.body = [](plat::Window dialog) {
        ASSERT_EQ(plat::SocketLibStart(0x0102), 0);
        ASSERT_EQ(Init_DataSocket(dialog), 1);
        ftp::StartDataAccept(dialog);
        Close_Socket(dialog);
        EXPECT_TRUE(apptest::WaitFor([] {
            return StatusHas(
                "Error: Can not accept Socket !! (put a.bin), Please press \"Upgrade\" button "
                "again !");
        })) << StatusText();
    };
    plat::RunModalDialog(resources::kDialogMain, nullptr, MainDlgProc, 0);
    EXPECT_EQ(TraceCount(" Close_Socket "), 2u);
}

// An accept error while the exchange waits for the device's "150": the report, the sockets
// closed, and the dialog given back to the operator.
TEST_F(FtpExchangeTest, AnAcceptErrorDuringTheExchangeEndsTheRun) {
    PROC_PROF.UpgradeSeq[2] = "put a.bin\n";
    PROC_PROF.UpgradeSeqIndex = 3;
    operator_.Reset();
    operator_.body = [](plat::Window dialog) {
        ASSERT_EQ(plat::SocketLibStart(0x0102), 0);
        ASSERT_EQ(Init_DataSocket(dialog), 1);
        plat::EnableControl(PROC_PROF.hUpgradeButton, false);
        PROC_PROF.Run_State = run_state::FTP_FILE;
        ftp::StartDataAccept(dialog);
        // Only closing releases a blocking accept (a shutdown does not, as on Windows).
        plat::SocketClose(PROC_PROF.DataListenSocket);
        EXPECT_TRUE(apptest::WaitFor([] { return RunEnded(); }));
        EXPECT_TRUE(StatusHas("Error: Can not accept Socket !! (put a.bin)")) << StatusText();
        EXPECT_EQ(PROC_PROF.DataListenSocket, plat::kInvalidSocket);
    };
    plat::RunModalDialog(resources::kDialogMain, nullptr, MainDlgProc, 0);
}

// The device's replies as TCP may deliver them: cut in two anywhere, several in one read, a
// greeting of several lines, and the "150" sent before the device connects back. Each is a whole
// upgrade: every reply is judged once, in order, and the file arrives.
TEST_F(FtpExchangeTest, RepliesCutOrJoinedOnTheWayStillRunTheWholeUpgrade) {
    struct Case {
        std::string name;
        std::string schedule;  // the device's fault schedule
        bool multilineGreeting = false;
        bool openingFirst = false;  // "150" comes before the data connection
    };
    std::vector<Case> cases;
    for (const int at : {1, 3, 4, 12, 200}) {  // 200: all but the line feed
        cases.push_back({"every reply cut in two at " + std::to_string(at),
                         "ftp:1+ split " + std::to_string(at)});
    }
    cases.push_back({"greeting joined with the login replies", "greeting:1+ coalesce"});
    cases.push_back({"a greeting of three lines", "", true});
    cases.push_back(
        {"a greeting of three lines, cut inside its second line", "ftp:1+ split 15", true});
    cases.push_back({"150 and 226 in one read", "STOR:1+ coalesce"});
    cases.push_back({"150 before the data connection", "STOR:1+ opening-first", false, true});
    cases.push_back({"150 before the data connection, every reply cut",
                     "STOR:1+ opening-first\nftp:1+ split 2", false, true});

    // With "150" first, the device connects only once the tool waits for it.
    const auto onceTheToolWaits = [this](const std::string&, std::uint16_t) {
        for (int i = 0; i < 3000 && !Traced("Waiting for the data connection"); ++i) {
            std::this_thread::sleep_for(10ms);
        }
    };
    const std::string data = Bytes(5000, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WritePackage("a\nb\nput a.bin\ncd doc\nbye\n", {{"a.bin", data}});
        devsim::Faults faults;
        faults.multilineGreeting = c.multilineGreeting;
        schedule_ = c.schedule;
        if (c.openingFirst) {
            StartDevice(faults, onceTheToolWaits);
        } else {
            StartDevice(faults);
        }
        const std::uint16_t port = PROC_PROF.DataPortCounter;
        RunFtp([&](plat::Window) {
            ASSERT_TRUE(apptest::WaitFor([] { return PROC_PROF.Run_State == run_state::Reboot; }))
                << StatusText();
        });
        const std::vector<std::string> expected = {
            "USER admin\r\n", "PASS tulipcat\r\n",
            "TYPE I\r\n",     "PORT 127,0,0,1,8," + std::to_string(62 + port) + "\r\n",
            "STOR a.bin\r\n", "CWD doc\r\n",
            "QUIT\r\n",
        };
        EXPECT_EQ(Commands(), expected);
        EXPECT_EQ(testsupport::ReadFile(scratch_.path() / "flash" / "RFA" / "a.bin"), data);
        EXPECT_TRUE(Traced("Transfer file ok"));
        EXPECT_TRUE(Traced("Changed Directory succesfully"));
        // The reply as it arrived, line end too (the trace shows control characters escaped).
        EXPECT_TRUE(Traced("cRecfbuf = 221 Bye\\r\\n"));
        EXPECT_FALSE(StatusHas("Error")) << StatusText();
        if (c.openingFirst) {
            EXPECT_TRUE(Traced("Waiting for the data connection"));
        }
    }
}

// Fires the FTP watchdog in the pause before a given chunk of a file: the sender serves the
// dialog's waiting messages before each chunk, and the loop calls the operator whenever nothing
// else waits. The moment is found by the file's read position, whatever the gaps last.
class ExpiringOperator : public plat::posix::Agent {
  public:
    ExpiringOperator(plat::posix::Agent& inner, long long beforeChunk)
        : inner_(inner),
          readBeforeExpiry_((beforeChunk + 1) * static_cast<long long>(kChunkSize)) {}

    void BoxOpened(plat::posix::MessageBoxInfo& box) override { inner_.BoxOpened(box); }
    bool Idle() override {
        if (!fired_ && PROC_PROF.Run_State == run_state::FTP_SEND &&
            plat::SeekFile(PROC_PROF.hAFFile, 0, plat::SeekFrom::Current) >= readBeforeExpiry_) {
            fired_ = true;
            plat::SendToWindow(plat::posix::TopDialog(), plat::kMsgTimer, timer::kFtpWatchdog, 0);
            return true;
        }
        return inner_.Idle();
    }
    std::chrono::steady_clock::time_point NextWake() override { return inner_.NextWake(); }
    bool fired() const { return fired_; }

  private:
    plat::posix::Agent& inner_;
    long long readBeforeExpiry_;
    bool fired_ = false;
};

// The watchdog may expire while a file is being sent, between two chunks: the run ends once,
// with the line of the transfer, and nothing more goes out on the closed data connection.
TEST_F(FtpExchangeTest, AWatchdogExpiryDuringATransferEndsTheRunOnce) {
    constexpr long long kChunksBeforeExpiry = 3;
    WritePackage("a\nb\nput a.bin\nbye\n", {{"a.bin", Bytes(100000, 8)}});
    StartDevice();
    ExpiringOperator expiring(operator_, kChunksBeforeExpiry);
    plat::posix::SetAgent(&expiring);
    RunFtp([&](plat::Window) {
        ASSERT_TRUE(apptest::WaitFor([] { return RunEnded(); })) << StatusText();
        EXPECT_TRUE(expiring.fired());
        EXPECT_TRUE(StatusHas("Error: Upgrade failed. Please try again !! (4)")) << StatusText();
        EXPECT_FALSE(StatusHas("Can not send Packet")) << StatusText();
        EXPECT_TRUE(Traced("Transfer stopped: the run has ended"));
    });
    plat::posix::SetAgent(&operator_);
    const std::vector<std::string> trace = Trace();
    const auto ends = std::count_if(trace.begin(), trace.end(), [](const std::string& line) {
        return line.starts_with("EnableUI in");
    });
    EXPECT_EQ(ends, 1);
    // The device kept what came before the expiry, and not one chunk more: the data connection
    // was closed, not reset, so what it read is stored.
    ASSERT_TRUE(apptest::WaitFor([&] { return Journaled("file_stored"); }));
    EXPECT_EQ(device_->journal().Entries("file_stored")[0]["size"].get<std::size_t>(),
              kChunksBeforeExpiry * kChunkSize);
}

// A "550" to STOR, or any other refusal, ends the run at once with the transfer error; nothing
// waits for a data connection that will never come.
TEST_F(FtpExchangeTest, ARefusedStoreEndsTheRunAtOnce) {
    WritePackage("a\nb\nput vxWorks.z\nbye\n", {{"vxWorks.z", Bytes(3000, 6)}});
    schedule_ = "STOR:1+ reply 550 {arg}: Permission denied.";
    StartDevice();
    const std::string upgradeError = CatalogueText(msg::kUpgradeError);
    RunFtp([&](plat::Window) {
        // The store's watchdog would take 100 s: an end within the wait is the refusal's own.
        ASSERT_TRUE(apptest::WaitFor([] { return RunEnded(); })) << StatusText();
        EXPECT_TRUE(StatusHas(upgradeError)) << StatusText();
        EXPECT_FALSE(StatusHas(fixed_msg::kFtpStor)) << StatusText();
        EXPECT_FALSE(StatusHas("Can not accept Socket")) << StatusText();
    });
    EXPECT_EQ(operator_.BoxTexts(), std::vector<std::string>{upgradeError});
    EXPECT_FALSE(Journaled("data_connection"));
    EXPECT_FALSE(Journaled("file_stored"));
}

// A blocking TCP socket of the test itself, bound to `from`.
int RawSocket(const char* from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    return fd;
}

// Another host that reaches the announced data port before the device: its connection is
// closed unread and the device's is the one the file goes over.
TEST_F(FtpExchangeTest, TheFileGoesOnlyToTheDevicesDataConnection) {
    const std::string data = Bytes(4000, 7);
    WritePackage("a\nb\nput a.bin\nbye\n", {{"a.bin", data}});
    auto intruder = std::make_shared<int>(-1);
    StartDevice({}, [intruder](const std::string& address, std::uint16_t port) {
        if (*intruder >= 0) {
            return;
        }
        *intruder = RawSocket(kIntruder);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        // Complete in the listening socket's queue before the device's connection joins it.
        EXPECT_EQ(::connect(*intruder, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    });
    RunFtp([&](plat::Window) {
        ASSERT_TRUE(apptest::WaitFor([] { return PROC_PROF.Run_State == run_state::Reboot; }))
            << StatusText();
    });
    ASSERT_GE(*intruder, 0);
    EXPECT_EQ(testsupport::ReadFile(scratch_.path() / "flash" / "RFA" / "a.bin"), data);
    EXPECT_TRUE(Traced(std::string("Data connection from ") + kIntruder + " refused"));
    // The tool closed the intruder's connection without sending a byte.
    const timeval bound{10, 0};
    ::setsockopt(*intruder, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    char byte = 0;
    EXPECT_EQ(::recv(*intruder, &byte, 1, 0), 0);
    ::close(*intruder);
}

// Address fields that the field check lets through but that name no device: nothing connects
// anywhere, least of all to this computer's own port 21 or 80, and the step fails as for an
// address that refuses. Leading zeros are read as the decimal number the field shows.
TEST_F(FtpExchangeTest, AddressFieldsAreReadAsShownAndNeverAsTheAnyAddress) {
    struct Case {
        const char* name;
        std::array<const char*, 4> pc;
        std::array<const char*, 4> device;
        const char* line;  // nullptr: the device is reached
        const char* trace;
        bool webToo;  // the web side is given the same fields
    };
    const std::vector<Case> cases = {
        {"leading zeros",
         {"127", "0", "0", "1"},
         {"127", "000", "0", "002"},
         nullptr,
         nullptr,
         false},
        {"a letter in the device's address",
         {"127", "0", "0", "1"},
         {"127", "0", "0", "1x"},
         fixed_msg::kCannotConnectSocket,
         "Connect Error Code = 10049",
         true},
        // The dialog gives this computer's address the device's first three parts, so the
        // bind already refuses 0.0.0.1; the web side binds the any-address and connects.
        {"the any-address",
         {"127", "0", "0", "1"},
         {"0", "0", "0", "00"},
         "Error: Can not bind Socket !! (3) !!\r\n",
         "Bind Error Code = 10049",
         true},
        {"a letter in this computer's address",
         {"127", "0", "0", "1x"},
         {"127", "0", "0", "2"},
         "Error: Can not bind Socket !! (3) !!\r\n",
         "Bind Error Code = 10049",
         false},
    };
    // What would answer on this computer's own ports if the any-address were connected to.
    const auto listen = [](std::uint16_t port) {
        const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
        EXPECT_EQ(::bind(l, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
        EXPECT_EQ(::listen(l, 4), 0);
        return l;
    };
    const auto connectedTo = [](int l) {
        pollfd p{l, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    };
    const int ftpListener = listen(21);
    const int webListener = listen(80);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ClearTrace();
        SetParts(PROC_PROF.PCIPOctets, {c.pc[0], c.pc[1], c.pc[2], c.pc[3]});
        SetParts(PROC_PROF.DEVICEIPOctets, {c.device[0], c.device[1], c.device[2], c.device[3]});
        WritePackage("a\nb\nbye\n", {});
        StartDevice();
        RunFtp([&](plat::Window dialog) {
            if (c.line == nullptr) {
                ASSERT_TRUE(
                    apptest::WaitFor([] { return PROC_PROF.Run_State == run_state::Reboot; }));
                TakeOutWebClient(dialog);
                return;
            }
            EXPECT_TRUE(RunEnded());
            EXPECT_TRUE(StatusHas(c.line)) << StatusText();
            if (c.webToo) {
                // The web side takes the same fields: it fails its connect, and its watchdog
                // decides as for a device that refuses.
                ConnectWeb();
                EXPECT_TRUE(Traced("SOCKET_ERROR Code = 10049"));
                EXPECT_TRUE(Traced("WSAWOULDBLOCK"));
                TakeOutWebClient(dialog);
            }
        });
        if (c.trace != nullptr) {
            EXPECT_TRUE(Traced(c.trace));
            EXPECT_FALSE(Journaled("ftp_connection"));
        } else {
            EXPECT_TRUE(Journaled("ftp_connection"));
        }
        EXPECT_FALSE(connectedTo(ftpListener));
        EXPECT_FALSE(connectedTo(webListener));
    }
    ::close(ftpListener);
    ::close(webListener);
}

// An ISP directory that would lead out of the package ends the run as the script is loaded,
// before anything reaches the device; a script that never enters it does not mind.
TEST_F(FtpExchangeTest, ARefusedIspDirectoryEndsTheRunBeforeAnythingIsStored) {
    struct Case {
        const char* isp;
        const char* script;
        bool refused;
    };
    const Case cases[] = {
        {"../outside", "a\nb\nput a.bin\nChangeToOEM\nput b.bin\nbye\n", true},
        {"ISP1/../..", "a\nb\nput a.bin\nChangeToAnnex\nput b.bin\nbye\n", true},
        {"/abs", "a\nb\nChangeToOEM\nput b.bin\nbye\n", true},
        {"C:isp", "a\nb\nput a.bin\nChangeToOEM\nbye\n", true},
        {"../outside", "ChangeToOEM\nb\nput a.bin\nbye\n", false},  // entry 0 never runs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.isp) + " with " + c.script);
        TearDown();
        SetUp();
        WritePackage(c.script, {{"a.bin", "a"}, {"b.bin", "b"}});
        PROC_PROF.ISPDirectory = c.isp;
        StartDevice();
        RunFtp([&](plat::Window) {
            if (c.refused) {
                EXPECT_TRUE(RunEnded());
                EXPECT_TRUE(StatusHas(std::string("Error: The ISP directory ") + c.isp +
                                      " leads out of the firmware package !!"))
                    << StatusText();
            } else {
                EXPECT_TRUE(
                    apptest::WaitFor([] { return PROC_PROF.Run_State == run_state::Reboot; }));
            }
        });
        EXPECT_EQ(Journaled("ftp_connection"), !c.refused);
        EXPECT_EQ(Journaled("file_stored"), !c.refused);
    }
}

// A package whose script cannot run whole is refused as the script is loaded, with the package's
// message: no connection to the device is opened and nothing is stored.
TEST_F(FtpExchangeTest, APackageThatCannotRunWholeIsRefusedBeforeAnyConnection) {
    struct Case {
        const char* name;
        const char* isp;
        const char* annex;
        const char* script;
        std::uintmax_t bigSize;  // of big.bin in the package directory
    };
    const Case cases[] = {
        {"ISP directory in another letter case", "isp1", "A",
         "a\nb\nput a.bin\nChangeToOEM\nput b.bin\nbye\n", 10},
        {"an annex the package keeps no files for", "ISP1", "C",
         "a\nb\nput a.bin\nChangeToAnnex\nput b.bin\nbye\n", 10},
        {"a file too large for its watchdog", "ISP1", "A", "a\nb\nput a.bin\nput big.bin\nbye\n",
         2824381},
        {"no bye step", "ISP1", "A", "a\nb\nput a.bin\ncd doc\n", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WritePackage(c.script, {{"a.bin", "a"}, {"ISP1/AnnexA/b.bin", "b"}, {"big.bin", ""}});
        apptest::fs::resize_file(package_ / "big.bin", c.bigSize);
        PROC_PROF.ISPDirectory = c.isp;
        PROC_PROF.AnnexType = c.annex;
        StartDevice();
        RunFtp([&](plat::Window) {
            EXPECT_TRUE(RunEnded());
            EXPECT_EQ(operator_.BoxTexts(),
                      std::vector<std::string>{CatalogueText(msg::kCannotOpenIni)});
        });
        EXPECT_FALSE(Journaled("ftp_connection"));
        EXPECT_FALSE(Journaled("file_stored"));
    }
}

// A reply longer than its buffer is no reply that could be judged: the run ends with a line
// that says so, and no command follows.
TEST_F(FtpExchangeTest, AReplyPastItsBufferEndsTheRun) {
    WritePackage("a\nb\nbye\n", {});
    devsim::Faults faults;
    faults.longGreeting = true;
    StartDevice(faults);
    RunFtp([&](plat::Window) {
        ASSERT_TRUE(apptest::WaitFor([] { return RunEnded(); })) << StatusText();
        EXPECT_TRUE(StatusHas("Error: The device's FTP reply is too long !!")) << StatusText();
    });
    EXPECT_TRUE(Commands().empty());
}

// What a device writes on the control connection beyond what the exchange takes ends the run
// with a line that says so: reply bytes without end while a file waits for its data connection
// or is being sent (they would only gather) or while a login reply is awaited (each would be
// judged and re-arm the watchdog). A "226" that no data connection comes with ends the store at
// once, long before its watchdog; a "221 Bye" whose line end the close cut off still ends the
// FTP part as it should.
TEST_F(FtpExchangeTest, AFloodingOrClosingDeviceEndsTheRunWithItsOwnLine) {
    struct Case {
        const char* schedule;
        std::string line;   // empty: the run goes on to the reboot
        std::string trace;  // what shows why
    };
    const std::string flood = "Error: The device floods the FTP connection !!";
    const std::string waiting =
        "The device floods the control connection: too much waiting while a reply is judged";
    const std::string upgradeError = CatalogueText(msg::kUpgradeError);
    const std::vector<Case> cases = {
        {"STOR:1 flood 150-Still busy", flood, waiting},
        {"STOR:1 flood", flood, waiting},
        {"data:1 flood x", flood, waiting},
        {"data:1 flood", flood, waiting},
        {"USER:1 flood 500 Busy", flood,
         "The device floods the control connection: too many replies in one state"},
        {"USER:1 flood", "Error: The device's FTP reply is too long !!",
         "Reply longer than 16000 bytes"},
        {"STOR:1 no-data", upgradeError, "Transfer ended without a data connection"},
        {"STOR:1 reply 226 Transfer complete", upgradeError,
         "Transfer ended without a data connection"},
        {"QUIT:1 no-line-end", "", "cRecfbuf = 221 Bye"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schedule);
        TearDown();
        SetUp();
        ClearTrace();
        if (std::string_view(c.schedule).starts_with("data:")) {
            // A flood while the file is sent needs a file that is still being sent when the
            // flood is read, however slow the build (a sanitizer's): the chunks at their real
            // pace. Read after the store, the flood would be judged as the store's reply.
            plat::posix::CurrentSettings().pauseDivisor = 1;
        }
        // The image's store watchdog takes 100 s: an end within the wait is the device's doing.
        WritePackage("a\nb\nput vxWorks.z\nbye\n", {{"vxWorks.z", Bytes(200000, 9)}});
        schedule_ = c.schedule;
        StartDevice();
        RunFtp([&](plat::Window dialog) {
            if (c.line.empty()) {
                ASSERT_TRUE(apptest::WaitFor([] {
                    return PROC_PROF.Run_State == run_state::Reboot;
                })) << StatusText();
                TakeOutWebClient(dialog);
                return;
            }
            ASSERT_TRUE(apptest::WaitFor([] { return RunEnded(); })) << StatusText();
            EXPECT_TRUE(StatusHas(c.line)) << StatusText();
            EXPECT_FALSE(StatusHas(fixed_msg::kFtpStor)) << StatusText();
            EXPECT_EQ(PROC_PROF.CtrlSocket, plat::kInvalidSocket);
            EXPECT_TRUE(PROC_PROF.FtpReplyBytes.empty());
        });
        EXPECT_TRUE(Traced(c.trace));
        EXPECT_EQ(Journaled("file_stored"), c.line.empty());
        const std::vector<std::string> trace = Trace();
        const auto ends = std::count_if(trace.begin(), trace.end(), [](const std::string& line) {
            return line.starts_with("EnableUI in");
        });
        EXPECT_EQ(ends, c.line.empty() ? 0 : 1);  // a run ends once
        schedule_.clear();
    }
}

}  // namespace
