// The FTP part of a run against the simulated device: a whole script, the exact command lines,
// the ports, and the device's faults, each ending the run with its own line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/profile.h"
#include "devsim/device_sim.h"
#include "firmware/catalogue.h"
#include "firmware/script.h"
#include "ftp/ftp.h"
#include "ftp/ftp_internal.h"
#include "platform/net.h"
#include "platform/ui.h"
#include "tests/unit/app/app_support.h"
#include "web/connection.h"

namespace {

using namespace std::chrono_literals;
using apptest::fs::path;

const auto* const kFakeArp = ::testing::AddGlobalTestEnvironment(new apptest::FakeArp);

constexpr char kDevice[] = "127.0.0.2";

// The dialog under test: the main dialog, with the control connection's read events passed to
// the reply handler as the socket-event handler does once it is built.
plat::MsgResult FtpDlgProc(plat::Window dialog, unsigned message, plat::WParam first,
                           plat::LParam second) {
    if (message == WM_SOCKT_NOTIFY) {
        const unsigned event = static_cast<unsigned>(second) & 0xFFFF;
        const unsigned error = static_cast<unsigned>(second) >> 16;
        if (event == plat::kFdRead && error == 0 && PROC_PROF.Run_State != 0) {
            Receive_Packet(dialog, static_cast<plat::Socket>(first));
        }
        return 0;
    }
    return MainDlgProc(dialog, message, first, second);
}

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
        // The local ports are never reused within the program, as in one program run: a port
        // that an earlier case closed may still be held by the system.
        const std::uint16_t ctrl = PROC_PROF.CtrlPortCounter;
        const std::uint16_t data = PROC_PROF.DataPortCounter;
        AppTest::SetUp();
        PROC_PROF.CtrlPortCounter = ctrl;
        PROC_PROF.DataPortCounter = data;
        SetParts(PROC_PROF.PCIPOctets, {"127", "0", "0", "1"});
        SetParts(PROC_PROF.DEVICEIPOctets, {"127", "0", "0", "2"});
        PROC_PROF.FtpPassword = "tulipcat";
        PROC_PROF.UpgradeSeqIndex = 2;
        PROC_PROF.UpgradeFirmwareVersion = "V1";
        package_ = path(Home()) / "Firmware" / "V1";
        apptest::fs::create_directories(package_);
    }
    void TearDown() override {
        device_.reset();
        AppTest::TearDown();
    }

    devsim::DeviceSim& StartDevice(devsim::Faults faults = {}) {
        devsim::Config config;
        config.address = kDevice;
        config.storageDir = (scratch_.path() / "flash").string();
        config.faults = faults;
        device_ = std::make_unique<devsim::DeviceSim>(config);
        device_->Start();
        return *device_;
    }
    void WritePackage(const std::string& script,
                      const std::vector<std::pair<std::string, std::string>>& files) {
        apptest::WriteFile(package_ / "allftp.txt", script);
        for (const auto& [name, data] : files) {
            apptest::fs::create_directories((package_ / name).parent_path());
            apptest::WriteFile(package_ / name, data);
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
        plat::RunModalDialog(resources::kDialogMain, nullptr, FtpDlgProc, 0);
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
    EXPECT_EQ(apptest::ReadAll(scratch_.path() / "flash" / "RFA" / "a.bin"), a);
    EXPECT_EQ(apptest::ReadAll(scratch_.path() / "flash" / "RFA" / "DOC" / "b.bin"), b);
    EXPECT_EQ(apptest::ReadAll(scratch_.path() / "flash" / "RFA" / "DOC" / "c.bin"), "annex");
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
    devsim::Faults merged;
    merged.mergeTransferReplies = true;
    const std::vector<Case> cases = {
        {"no greeting", noGreeting, run_state::FTP_GREETING, "ftp_connection",
         fixed_msg::kCheckAdapter},
        {"530 on PASS", rejectPass, run_state::FTP_PASS, "ftp_reply", fixed_msg::kFtpPass},
        {"150 and 226 in one read", merged, run_state::FTP_STORED, "file_stored",
         std::string(fixed_msg::kCannotWriteFlash) + " (5)."},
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
         {"Set Directory = " + exe + "../../outside"}},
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
        apptest::WriteFile(package_.parent_path() / ".." / "outside" / "secret.bin", "x");
        apptest::fs::create_symlink(package_.parent_path() / ".." / "outside" / "secret.bin",
                                    package_ / "link.bin");
        apptest::fs::current_path(package_);
        PROC_PROF.ExeFirmwareDirectory = exe;
        PROC_PROF.ISPDirectory = c.isp;
        PROC_PROF.AnnexType = c.annex;
        PROC_PROF.UpgradeSeq[2] = c.step;
        PROC_PROF.UpgradeSeqNum = 3;
        operator_.Reset();
        operator_.body = [](plat::Window dialog) {
            RunUpgradeSeq(dialog);
            EXPECT_TRUE(StatusHas("Error: The upgrade script ends without a bye step !!"));
            EXPECT_TRUE(RunEnded());
        };
        plat::RunModalDialog(resources::kDialogMain, nullptr, FtpDlgProc, 0);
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
    plat::RunModalDialog(resources::kDialogMain, nullptr, FtpDlgProc, 0);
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
    plat::RunModalDialog(resources::kDialogMain, nullptr, FtpDlgProc, 0);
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
    plat::RunModalDialog(resources::kDialogMain, nullptr, FtpDlgProc, 0);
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
        plat::SocketShutdown(PROC_PROF.DataListenSocket, plat::ShutdownHow::Send);
        EXPECT_TRUE(apptest::WaitFor([] { return RunEnded(); }));
        EXPECT_TRUE(StatusHas("Error: Can not accept Socket !! (put a.bin)")) << StatusText();
        EXPECT_EQ(PROC_PROF.DataListenSocket, plat::kInvalidSocket);
    };
    plat::RunModalDialog(resources::kDialogMain, nullptr, FtpDlgProc, 0);
}

}  // namespace
