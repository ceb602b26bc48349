// SPDX-License-Identifier: Apache-2.0
// The FTP client's named senders on a real control connection: the exact bytes of each command,
// the state each leaves the exchange in and its trace lines, the same whether the sender is
// called by its name or picked by Send_Packet's code; and what a reply does with the watchdog in
// each state, by its trace lines.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ftp/ftp.h"
#include "ftp/ftp_internal.h"
#include "ftp/states.h"
#include "platform/net.h"
#include "shared/profile.h"
#include "tests/support/app_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWait = std::chrono::seconds(10);  // bounds every wait for the connection

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Stands where the device's FTP server would: takes the control connection on 127.0.0.2:21 and
// reads what comes, without ever answering, so no reply handler of the tool runs.
class SilentServer {
  public:
    SilentServer() {
        listening_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(21);
        ::inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
        bound_ = ::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(listening_, 1) == 0;
    }
    ~SilentServer() {
        if (peer_ >= 0) {
            ::close(peer_);
        }
        ::close(listening_);
    }
    bool bound() const { return bound_; }

    bool Accept() {
        pollfd wait{listening_, POLLIN, 0};
        if (::poll(&wait, 1, RemainingMs(Clock::now() + kWait)) != 1) {
            return false;
        }
        peer_ = ::accept(listening_, nullptr, nullptr);
        return peer_ >= 0;
    }

    // The next `size` bytes (fewer if the wait runs out), then whatever else is already there:
    // the tool's send has returned before this is called, so its bytes are all on their way.
    std::string Read(std::size_t size) {
        std::string got;
        const Clock::time_point deadline = Clock::now() + kWait;
        char buffer[512];
        while (got.size() < size) {
            pollfd wait{peer_, POLLIN, 0};
            if (::poll(&wait, 1, RemainingMs(deadline)) != 1) {
                return got;
            }
            const ssize_t n = ::recv(peer_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return got;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        for (pollfd more{peer_, POLLIN, 0}; ::poll(&more, 1, 0) == 1; more.revents = 0) {
            const ssize_t n = ::recv(peer_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

  private:
    int listening_ = -1;
    int peer_ = -1;
    bool bound_ = false;
};

class FtpSendersTest : public apptest::AppTest {
  protected:
    void SetUp() override {
        SetUpKeepingLocalPorts();  // the exchange test of this program uses the same ports
        SetParts(PROC_PROF.PCIPOctets, {"127", "0", "0", "1"});
        SetParts(PROC_PROF.DEVICEIPOctets, {"127", "0", "0", "2"});
        PROC_PROF.FtpPassword = "tulipcat";
        PROC_PROF.ChangDir = "doc";
        PROC_PROF.DelFileName = "old.htm";
    }
};

using Sender = int (*)(plat::Window);

// Each command: its sender, the code Send_Packet picks it by, and what it does. The store and the
// chunk need the device's data connection; the exchange test covers them.
TEST_F(FtpSendersTest, EachSenderSendsItsCommandAndEntersItsState) {
    const std::string port = "PORT 127,0,0,1,8," + std::to_string(62 + PROC_PROF.DataPortCounter);
    struct Case {
        const char* what;
        Sender send;
        std::uint16_t code;
        std::string line;
        std::uint16_t after;
        std::vector<std::string> traced;  // the whole trace of the call
    };
    const std::vector<Case> cases = {
        {"USER", ftp::SendUser, ftp::FTP_GREETING, "USER admin\r\n", ftp::FTP_USER, {}},
        // The password reaches the device and never the trace.
        {"PASS", ftp::SendPass, ftp::FTP_USER, "PASS tulipcat\r\n", ftp::FTP_PASS, {}},
        {"TYPE", ftp::SendType, ftp::FTP_PASS, "TYPE I\r\n", ftp::FTP_TYPE, {}},
        {"PORT",
         ftp::SendPort,
         ftp::FTP_TYPE,
         port + "\r\n",
         ftp::FTP_PORT,
         {"TmpStr1 = 127,0,0,1"}},
        {"CWD",
         [](plat::Window d) { return ftp::SendCwd(d, "doc"); },
         ftp::FTP_CWD,
         "CWD doc\r\n",
         ftp::FTP_CWD,
         {}},
        {"DELE",
         [](plat::Window d) { return ftp::SendDele(d, "old.htm"); },
         ftp::FTP_DELE,
         "DELE old.htm\r\n",
         ftp::FTP_DELE,
         {}},
        {"removal CWD",
         ftp::SendRemovalCwd,
         ftp::FTP_REMOVE1,
         "CWD DOC\r\n",
         ftp::FTP_REMOVE1,
         {"FTP_REMOVE1"}},
        {"removal DELE",
         ftp::SendRemovalDele,
         ftp::FTP_REMOVE2,
         "DELE default.htm\r\n",
         ftp::FTP_REMOVE2,
         {"FTP_REMOVE2"}},
        {"QUIT", ftp::SendQuit, ftp::FTP_QUIT, "QUIT\r\n", ftp::FTP_QUIT, {"FTP_QUIT State"}},
    };
    SilentServer server;
    ASSERT_TRUE(server.bound());
    RunMainDialog([&](plat::Window dialog) {
        ASSERT_EQ(Init_ConnectSocket(dialog), 1);
        ASSERT_TRUE(server.Accept());
        for (const Case& c : cases) {
            for (const bool byCode : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (byCode ? " by Send_Packet" : " by name"));
                PROC_PROF.Run_State = run_state::kIdle;
                ClearTrace();
                const int result = byCode ? Send_Packet(dialog, c.code) : c.send(dialog);
                EXPECT_EQ(result, 1);
                EXPECT_EQ(server.Read(c.line.size()), c.line);
                EXPECT_EQ(PROC_PROF.Run_State, c.after);
                EXPECT_EQ(Trace(), c.traced);
            }
        }
        Close_Socket(dialog);
    });
}

// Before a reply is judged, the greeting starts the watchdog with the reply period, the login
// states restart it, and the others leave it as it is.
TEST_F(FtpSendersTest, AReplyReArmsTheWatchdogByItsState) {
    const std::vector<std::string> restart = {"KillTimer 1", "SetTimer 1"};
    const std::vector<std::pair<std::uint16_t, std::vector<std::string>>> cases = {
        {ftp::FTP_GREETING, {"SetTimer 1"}},
        {ftp::FTP_USER, restart},
        {ftp::FTP_PASS, restart},
        {ftp::FTP_TYPE, restart},
        {ftp::FTP_PORT, restart},
        {ftp::FTP_FILE, {}},
        {ftp::FTP_SEND, {}},
        {ftp::FTP_STORED, {}},
        {ftp::FTP_CWD, {}},
        {ftp::FTP_QUIT, {}},
        {run_state::GetMAC, {}},
    };
    RunMainDialog([&](plat::Window dialog) {
        for (const auto& [state, traced] : cases) {
            SCOPED_TRACE(state);
            ClearTrace();
            ftp::ArmForReply(dialog, state);
            EXPECT_EQ(Trace(), traced);
        }
        ftp::StopWatchdog(dialog);
    });
}

}  // namespace
