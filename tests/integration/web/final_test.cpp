// SPDX-License-Identifier: Apache-2.0
// The requests of the final step (Reboot) and of the interlude (PutUpdateHtm_1), chosen by the
// version codes and the upgrade path, byte for byte as the device receives them; the status
// lines of the final step, the Close button on the device's answer, and timer 16's new reading.
#include "ftp/ftp.h"
#include "tests/support/web_fixture.h"
#include "web/requests.h"

namespace {

using webtest::WebTest;
using namespace std::chrono_literals;

constexpr char kUploadComplete[] =
    "Firmware upload complete . After device reboot , device will recover to factory setting ."
    "You will need input your settings again . Waiting device reboot .....";

class FinalRequests : public WebTest {};

TEST_F(FinalRequests, TheRequestFollowsTheVersionsAndThePath) {
    struct Case {
        std::uint16_t state, current, upgrade, process;
        const char* path;  // nullptr: nothing is sent
        WebRequest kind;
        const char* versionTrace;
    };
    using run_state::PutUpdateHtm_1;
    using run_state::Reboot;
    const char* kReset = "/doc/default.htm?WINDWEB_URL=%2Fdoc%2Fdefault.htm&resetdefault=1";
    const Case cases[] = {
        {Reboot, 102, 108, 0, kReset, WebRequest::kResetDefault, nullptr},
        {Reboot, 105, 109, 0, kReset, WebRequest::kResetDefault, nullptr},
        {Reboot, 106, 108, 0, "/doc/doreboot.htm", WebRequest::kReboot, nullptr},
        {Reboot, 101, 108, 0, "/doc/facboot.htm", WebRequest::kFactoryBoot, "UpgradeVersion = 108"},
        {Reboot, 104, 109, 0, "/doc/dofacdef.htm", WebRequest::kDoFactoryDefault,
         "UpgradeVersion = 109"},
        {PutUpdateHtm_1, 101, 108, 200, "/doc/save.htm?WINDWEB_URL=%2Fdoc%2Fsave.htm&writeparams=1",
         WebRequest::kSave, nullptr},
        {PutUpdateHtm_1, 101, 108, 203, kReset, WebRequest::kResetDefault, nullptr},
        {PutUpdateHtm_1, 102, 108, 207, "/doc/doreboot.htm", WebRequest::kReboot, nullptr},
        {PutUpdateHtm_1, 102, 108, 209, "/doc/doreboot.htm", WebRequest::kReboot, nullptr},
    };
    StartDevice(BaseConfig());
    std::size_t reboots = 0;
    RunMainDialog([&](plat::Window dialog) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.current) + " " +
                         std::to_string(c.upgrade) + " " + std::to_string(c.process));
            const std::size_t before = Requests().size();
            PROC_PROF.Run_State = c.state;
            PROC_PROF.CurrentVersion = c.current;
            PROC_PROF.UpgradeVersion = c.upgrade;
            PROC_PROF.UpgradeProcess = c.process;
            plat::EnableControl(PROC_PROF.hCloseButton, false);
            plat::SetText(PROC_PROF.hStatusBox, "");
            ClearTrace();
            ConnectWeb();
            ASSERT_TRUE(apptest::WaitFor([&] { return Requests().size() > before; }));

            RequestBuffer expected;
            BuildRequest(c.kind, "127.0.0.2", expected);
            EXPECT_EQ(Requests().back(), expected.view());
            EXPECT_EQ(Paths().back(), c.path);
            EXPECT_TRUE(
                Traced("RebootPacket = " + webtest::AsTraced(std::string(TracedPart(expected)))));
            if (c.versionTrace != nullptr) {
                EXPECT_TRUE(Traced(c.versionTrace));
            }
            if (c.state == Reboot) {
                EXPECT_TRUE(Traced("FD_CONNECT_Reboot"));
                EXPECT_NE(StatusText().find(kUploadComplete), std::string::npos);
                // The device's answer lets the operator leave.
                ASSERT_TRUE(apptest::WaitFor([&] { return Traced("FD_READ_Reboot"); }));
                EXPECT_TRUE(plat::IsControlEnabled(PROC_PROF.hCloseButton));
            } else {
                EXPECT_TRUE(Traced("FD_CONNECT_PutUpdateHtm_1"));
                EXPECT_TRUE(StatusText().empty());
                EXPECT_FALSE(plat::IsControlEnabled(PROC_PROF.hCloseButton));
            }
            plat::StopTimer(dialog, timer::kAfterReboot);
            plat::StopTimer(dialog, timer::kAfterInterlude);
            // The device answers first and goes down afterwards: the next case starts only once
            // this reboot is over, or its connection would be cut by it.
            if (c.kind != WebRequest::kSave) {
                ++reboots;
                ASSERT_TRUE(apptest::WaitFor([&] { return JournalCount("reboot") == reboots; }));
                device_->FinishReboot();
                ASSERT_TRUE(apptest::WaitFor([&] { return JournalCount("boot") == reboots; }));
            }
        }
    });
}

TEST_F(FinalRequests, WithoutARequestForTheTargetTheRunStillWaitsForTheReboot) {
    StartDevice(BaseConfig());
    RunMainDialog([&](plat::Window dialog) {
        PROC_PROF.Run_State = run_state::Reboot;
        PROC_PROF.CurrentVersion = 101;
        PROC_PROF.UpgradeVersion = 106;
        PROC_PROF.FirmwareSent = 1;
        ClearTrace();
        ConnectWeb();
        ASSERT_TRUE(apptest::WaitFor([&] { return Traced("FD_CONNECT_Reboot"); }));
        EXPECT_TRUE(Traced("RebootPacket = "));
        EXPECT_NE(StatusText().find(kUploadComplete), std::string::npos);

        // Timer 16 closes the silent connection and reads the status page again.
        plat::SendToWindow(dialog, plat::kMsgTimer, timer::kAfterReboot, 0);
        EXPECT_TRUE(Traced("Timer 16"));
        EXPECT_EQ(PROC_PROF.Run_State, run_state::GetMAC);
        EXPECT_EQ(PROC_PROF.CheckTimes, 0u);
        ASSERT_TRUE(apptest::WaitFor([&] { return Traced("FD_READ_GetMAC"); }));
        const auto requests = Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back(), webtest::StatusPageRequest("127.0.0.2", "YWRtaW46dHVsaXBjYXQ="));
        // No request reached the device before the status page.
        for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
            EXPECT_EQ(requests[i], "");
        }
        EnableUI();
    });
}

TEST_F(FinalRequests, TheInterludeReadsThePageAgainAndHandsOverToANewFtpConnection) {
    // Clear of the local ports that the other cases' closed connections still hold.
    PROC_PROF.WebPortCounter = 500;
    StartDevice(BaseConfig());
    RunMainDialog([&](plat::Window dialog) {
        PROC_PROF.Run_State = run_state::PutUpdateHtm_1;
        PROC_PROF.UpgradeProcess = 200;
        PROC_PROF.CheckTimes = 7;
        ClearTrace();
        ConnectWeb();
        ASSERT_TRUE(apptest::WaitFor([&] { return Traced("FD_CONNECT_PutUpdateHtm_1"); }));
        ASSERT_TRUE(apptest::WaitFor([&] { return Requests().size() == 1; }));

        // Timer 21 closes the interlude's connection before the state changes, then reads the
        // status page in PutUpdateHtm_2 with a fresh attempt count.
        plat::SendToWindow(dialog, plat::kMsgTimer, timer::kAfterInterlude, 0);
        EXPECT_TRUE(Traced("Timer 21"));
        EXPECT_TRUE(Traced("Shutdown socket in 5"));
        EXPECT_EQ(PROC_PROF.CheckTimes, 0u);
        ASSERT_TRUE(apptest::WaitFor([&] { return Traced("FTP Connection build"); }));
        EXPECT_TRUE(Traced("FD_CONNECT_PutUpdateHtm_2"));
        EXPECT_TRUE(Traced("FD_READ_PutUpdate_2"));
        // The reader closed the connection in state 6 and the handler once more before the FTP
        // state was set.
        EXPECT_EQ(TraceCount("Shutdown socket in 6"), 2u);
        const auto paths = Paths();
        EXPECT_EQ(paths, (std::vector<std::string>{
                             "/doc/save.htm?WINDWEB_URL=%2Fdoc%2Fsave.htm&writeparams=1",
                             "/doc/home.htm"}));
        EXPECT_EQ(Requests().back(),
                  webtest::StatusPageRequest("127.0.0.2", "YWRtaW46dHVsaXBjYXQ="));
        EXPECT_GE(PROC_PROF.Run_State, run_state::FTP_GREETING);
        EXPECT_TRUE(WebBoxes().empty());
        Close_Socket(dialog);
        EnableUI();
    });
}

}  // namespace
