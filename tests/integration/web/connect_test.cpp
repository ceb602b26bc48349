// SPDX-License-Identifier: Apache-2.0
// The device connection: a refused connect and the watchdog's retries up to a late device, the
// watchdog's limits, the rotating local port, a failed opening, and the library start counting.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ftp/ftp.h"
#include "platform/net.h"
#include "shared/catalogue.h"
#include "tests/support/web_fixture.h"

namespace {

using webtest::WebTest;
using namespace std::chrono_literals;

class Connect : public WebTest {
  protected:
    static void SendTimer(plat::Window dialog, unsigned id) {
        plat::SendToWindow(dialog, plat::kMsgTimer, id, 0);
    }
    bool WaitTraced(const std::string& line) {
        return apptest::WaitFor([&] { return Traced(line); });
    }
};

TEST_F(Connect, ARefusedConnectIsRetriedByTheWatchdogUntilTheDeviceAnswers) {
    RunMainDialog([&](plat::Window dialog) {
        PROC_PROF.Run_State = run_state::GetMAC;
        PROC_PROF.CheckTimes = 21;
        ClearTrace();
        ConnectWeb();
        ASSERT_TRUE(WaitTraced("iRet is 10061"));
        EXPECT_TRUE(Traced("SOCKET_ERROR Code = 10035"));
        EXPECT_FALSE(Traced("WSAWOULDBLOCK"));
        EXPECT_TRUE(Traced("WSA"));
        EXPECT_TRUE(operator_.boxes.empty());
        EXPECT_EQ(PROC_PROF.Run_State, run_state::GetMAC);

        // The watchdog retries in the same state; the second retry finds the device.
        SendTimer(dialog, timer::kWebWatchdog);
        EXPECT_TRUE(Traced("Timer 15 in 2"));
        EXPECT_TRUE(Traced("CheckTimes = 21"));
        EXPECT_EQ(PROC_PROF.CheckTimes, 22u);
        EXPECT_EQ(TraceCount("Prepare to connect"), 2u);
        ASSERT_TRUE(apptest::WaitFor([&] { return TraceCount("iRet is 10061") == 2; }));

        StartDevice(BaseConfig());
        SendTimer(dialog, timer::kWebWatchdog);
        EXPECT_EQ(PROC_PROF.CheckTimes, 23u);
        ASSERT_TRUE(WaitTraced("Delete File Complete"));
        EXPECT_EQ(Requests().size(), 1u);
        EXPECT_EQ(PROC_PROF.CompleteFirmwareVersion, BaseConfig().firmwareVersion);
        EXPECT_TRUE(WebBoxes().empty());
    });
}

TEST_F(Connect, TheWatchdogGivesUpAfterItsLastRetry) {
    RunMainDialog([&](plat::Window dialog) {
        // Before the upgrade the version decision is asked with the version unknown.
        PROC_PROF.Run_State = run_state::GetMAC;
        PROC_PROF.CheckTimes = 24;
        PROC_PROF.FirmwareSent = 0;
        ClearTrace();
        SendTimer(dialog, timer::kWebWatchdog);
        EXPECT_EQ(PROC_PROF.VersionUnknown, 1u);
        EXPECT_FALSE(Traced("Prepare to connect"));
        ASSERT_FALSE(operator_.boxes.empty());
        EXPECT_EQ(operator_.boxes[0].text, CatalogueText(msg::kContinueUnknown));
        EXPECT_TRUE(WebBoxes().empty());
        // The decision's own course (the operator said yes) is not this test's concern.
        Close_Socket(dialog);
        EnableUI();
        operator_.boxes.clear();

        // After the upgrade the run ends with the no-response error.
        PROC_PROF.Run_State = run_state::GetMAC;
        PROC_PROF.CheckTimes = 24;
        PROC_PROF.FirmwareSent = 1;
        plat::SetText(PROC_PROF.hStatusBox, "");
        ClearTrace();
        SendTimer(dialog, timer::kWebWatchdog);
        ASSERT_EQ(operator_.boxes.size(), 1u);
        EXPECT_EQ(operator_.boxes[0].text, CatalogueText(msg::kNoResponse));
        EXPECT_EQ(operator_.boxes[0].caption, CatalogueText(msg::kEthernetError));
        EXPECT_EQ(operator_.boxes[0].style.icon, plat::BoxIcon::Error);
        EXPECT_EQ(operator_.boxes[0].owner, dialog);
        EXPECT_NE(StatusText().find(CatalogueText(msg::kNoResponse)), std::string::npos);
        EXPECT_EQ(PROC_PROF.CheckTimes, 0u);
        EXPECT_EQ(PROC_PROF.Run_State, run_state::kIdle);
        EXPECT_TRUE(Traced("Shutdown socket in 2"));
        EXPECT_TRUE(Traced("EnableUI in 0"));
    });
}

TEST_F(Connect, TheLocalPortRotatesOverTheProgramsLife) {
    PROC_PROF.WebPortCounter = 0;  // as at program start
    StartDevice(BaseConfig());
    RunMainDialog([&](plat::Window) {
        PROC_PROF.Run_State = run_state::GetMAC;
        ClearTrace();
        ConnectWeb();
        ASSERT_TRUE(apptest::WaitFor([&] { return !Requests().empty(); }));
        EXPECT_TRUE(Traced("CuPort = 8812"));
        const std::string peer = device_->journal().Entries("http_request")[0]["peer"];
        EXPECT_TRUE(peer.ends_with(":8812")) << peer;
        ASSERT_TRUE(apptest::WaitFor([&] { return PROC_PROF.Run_State == run_state::kIdle; }));

        // A later run goes on with the sequence: 8811 + 2 ... 8811 + 1000, then 8811, 8811 + 1.
        for (int n = 2; n <= 1002; ++n) {
            ASSERT_EQ(OpenWebSocket(), 1) << n;
            const int expected = n <= 1000 ? 8811 + n : 8811 + (n - 1001);
            ASSERT_EQ(PROC_PROF.WebLocalAddress.port, expected) << n;
        }
        EXPECT_TRUE(Traced("CuPort = 9811"));
        EXPECT_TRUE(Traced("CuPort = 8811"));
        CloseWebSocket();
    });
}

TEST_F(Connect, AFailedOpeningShowsTheWinsockBoxAndClosingTwiceStopsTheLibraryOnce) {
    // The first connection's local port is taken by someone else.
    const int other = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(other, 0);
    sockaddr_in taken{};
    taken.sin_family = AF_INET;
    taken.sin_port = htons(8812);
    ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&taken), sizeof taken), 0);
    ASSERT_EQ(::listen(other, 1), 0);
    PROC_PROF.WebPortCounter = 0;  // as at program start
    RunMainDialog([&](plat::Window) {
        PROC_PROF.Run_State = run_state::GetMAC;
        ClearTrace();
        ConnectWeb();
        EXPECT_TRUE(Traced("Can not Bind socket! ErrorCode = 10048"));
        ASSERT_EQ(operator_.boxes.size(), 1u);
        EXPECT_EQ(operator_.boxes[0].text, CatalogueText(msg::kWinsockInit));
        EXPECT_EQ(operator_.boxes[0].caption, CatalogueText(msg::kWinsockError));
        EXPECT_EQ(operator_.boxes[0].style.icon, plat::BoxIcon::Error);
        EXPECT_FALSE(Traced("Prepare to connect"));
        EXPECT_TRUE(Traced("EnableUI in 0"));
        EXPECT_EQ(PROC_PROF.Run_State, run_state::kIdle);
        EXPECT_EQ(PROC_PROF.WebConnOpen, 0u);
        // The failed opening's library start was stopped by its close: nothing is left started.
        EXPECT_EQ(plat::TcpSocket(), plat::kInvalidSocket);
        EXPECT_EQ(plat::LastSocketError(), plat::wsa::kNotInitialised);

        // A start of the FTP side stays in force through any number of web closes.
        ASSERT_EQ(plat::SocketLibStart(0x0101), 0);
        ASSERT_EQ(OpenWebSocket(), 1);
        EXPECT_EQ(PROC_PROF.WebLocalAddress.port, 8813);
        CloseWebSocket();
        CloseWebSocket();
        EXPECT_EQ(TraceCount("Shutdown socket in 0"), 2u);
        const plat::Socket s = plat::TcpSocket();
        EXPECT_NE(s, plat::kInvalidSocket);
        plat::SocketClose(s);
        EXPECT_EQ(plat::SocketLibStop(), 0);
        EXPECT_EQ(plat::TcpSocket(), plat::kInvalidSocket);
        EXPECT_EQ(plat::LastSocketError(), plat::wsa::kNotInitialised);
    });
    ::close(other);
}

}  // namespace
