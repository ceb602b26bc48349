// Sockets over loopback, inside the private network namespace this test runs in: asynchronous
// connect, read, write and close notifications, refused connects, Winsock error numbers, the
// library's start/stop count, and a blocking accept woken by shutting down or closing its socket.
#include "platform/net.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/model.h"
#include "platform/ui.h"
#include "tests/support/first_idle.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned kSockMsg = plat::kMsgUser + 2;
constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr std::array kNoControls = {
    plat::ControlTemplate{1, plat::ControlKind::Button, "OK", 0, 0, 1, 1, 0}};
constexpr std::array kTemplates = {
    plat::DialogTemplate{910, "Net", 0, 0, 10, 10, "Arial", 10, 0, kNoControls}};

struct Note {
    plat::Socket socket;
    unsigned event;
    unsigned error;
};

// Waits until the thread `tid` of this process sleeps in poll(), where a blocking call of the
// socket layer waits; false if it does not within the bound.
bool WaitUntilPolling(const std::atomic<pid_t>& tid) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (tid.load() != 0) {
            std::ifstream in("/proc/self/task/" + std::to_string(tid.load()) + "/syscall");
            long number = -1;
            in >> number;
#ifdef SYS_poll
            if (number == SYS_poll)
                return true;
#endif
            if (number == SYS_ppoll)
                return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

std::vector<Note> notes;
std::function<void(plat::Window, const Note&)> onNote;

plat::MsgResult Proc(plat::Window w, unsigned m, plat::WParam a, plat::LParam b) {
    if (m == kSockMsg) {
        Note n{static_cast<plat::Socket>(a), plat::LowWord(static_cast<std::uintptr_t>(b)),
               plat::HighWord(static_cast<std::uintptr_t>(b))};
        notes.push_back(n);
        if (onNote)
            onNote(w, n);
    }
    return 0;
}

class Net : public ::testing::Test {
  protected:
    void SetUp() override {
        agent_.answerBoxes = true;
        plat::SetDialogTemplates(kTemplates);
        notes.clear();
        onNote = nullptr;
        ASSERT_EQ(plat::SocketLibStart(0x0101), 0);
    }
    void TearDown() override {
        plat::posix::SetAgent(nullptr);
        plat::SocketLibStop();
    }

    // Runs a dialog whose loop delivers the notifications; `act` starts the exchange, a
    // notification handler ends the dialog (timer 1 ends it after 30 s if nothing does; the
    // bound is generous for a loaded machine).
    void Run(std::function<void(plat::Window)> act) {
        agent_.act = [act](plat::Window w) {
            plat::StartTimer(w, 1, 30000);
            act(w);
        };
        plat::posix::SetAgent(&agent_);
        plat::RunModalDialog(910, nullptr, TimedProc, 0);
    }

    static plat::MsgResult TimedProc(plat::Window w, unsigned m, plat::WParam a, plat::LParam b) {
        if (m == plat::kMsgTimer && a == 1) {
            ADD_FAILURE() << "no notification in time";
            plat::EndModalDialog(w, -1);
            return 0;
        }
        return Proc(w, m, a, b);
    }

    static plat::Socket Listener(std::uint16_t port) {
        plat::Socket l = plat::TcpSocket();
        EXPECT_NE(l, plat::kInvalidSocket);
        EXPECT_EQ(plat::SocketBind(l, {kLoopback, port}), 0);
        EXPECT_EQ(plat::SocketListen(l, 3), 0);
        return l;
    }

    testsupport::FirstIdle agent_;
};

TEST_F(Net, ConnectReadWriteAndCloseArriveAsNotifications) {
    plat::Socket listener = Listener(8001);
    std::thread peer([&] {
        plat::Socket c = plat::SocketAccept(listener);
        ASSERT_NE(c, plat::kInvalidSocket);
        const char greeting[] = "220 ready\r\n";
        plat::SocketSend(c, greeting, sizeof greeting - 1);
        char buf[64];
        const long n = plat::SocketRecv(c, buf, sizeof buf);  // the client's reply
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max(n, 0L))), "USER x\r\n");
        plat::SocketClose(c);
    });
    plat::Socket client = plat::kInvalidSocket;
    std::string received;
    onNote = [&](plat::Window w, const Note& n) {
        if (n.event == plat::kFdRead) {
            char buf[64];
            const long got = plat::SocketRecv(n.socket, buf, sizeof buf);
            if (got > 0)
                received.append(buf, static_cast<std::size_t>(got));
            plat::SocketSend(n.socket, "USER x\r\n", 8);
        }
        if (n.event == plat::kFdClose)
            plat::EndModalDialog(w, 0);
    };
    Run([&](plat::Window w) {
        client = plat::TcpSocket();
        ASSERT_EQ(plat::SocketAsyncSelect(
                      client, w, kSockMsg,
                      plat::kFdRead | plat::kFdWrite | plat::kFdConnect | plat::kFdClose),
                  0);
        EXPECT_EQ(plat::SocketConnect(client, {kLoopback, 8001}), plat::kSocketError);
        EXPECT_EQ(plat::LastSocketError(), plat::wsa::kWouldBlock);
    });
    peer.join();
    ASSERT_GE(notes.size(), 4u);
    EXPECT_EQ(notes[0].event, plat::kFdConnect);
    EXPECT_EQ(notes[0].error, 0u);
    EXPECT_EQ(notes[1].event, plat::kFdWrite);
    EXPECT_EQ(notes.back().event, plat::kFdClose);
    for (const Note& n : notes) EXPECT_EQ(n.socket, client);
    EXPECT_EQ(received, "220 ready\r\n");
    plat::SocketClose(client);
    plat::SocketClose(listener);
}

TEST_F(Net, ARefusedConnectArrivesAsAConnectEventWith10061) {
    onNote = [](plat::Window w, const Note&) { plat::EndModalDialog(w, 0); };
    plat::Socket s = plat::kInvalidSocket;
    Run([&](plat::Window w) {
        s = plat::TcpSocket();
        plat::SocketAsyncSelect(s, w, kSockMsg, plat::kFdConnect | plat::kFdRead | plat::kFdWrite);
        EXPECT_EQ(plat::SocketConnect(s, {kLoopback, 9}), plat::kSocketError);
        EXPECT_EQ(plat::LastSocketError(), plat::wsa::kWouldBlock);
    });
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].event, plat::kFdConnect);
    EXPECT_EQ(notes[0].error, static_cast<unsigned>(plat::wsa::kConnectionRefused));
    plat::SocketClose(s);
}

TEST_F(Net, ErrorsCarryWinsockNumbers) {
    plat::Socket first = Listener(8002);
    plat::Socket second = plat::TcpSocket();
    EXPECT_EQ(plat::SocketBind(second, {kLoopback, 8002}), plat::kSocketError);
    EXPECT_EQ(plat::LastSocketError(), plat::wsa::kAddressInUse);
    plat::SocketClose(second);
    EXPECT_EQ(plat::SocketSend(second, "x", 1), plat::kSocketError);
    EXPECT_EQ(plat::LastSocketError(), plat::wsa::kNotSocket);
    plat::Socket blocking = plat::TcpSocket();
    EXPECT_EQ(plat::SocketConnect(blocking, {kLoopback, 9}), plat::kSocketError);
    EXPECT_EQ(plat::LastSocketError(), plat::wsa::kConnectionRefused);
    plat::SocketClose(blocking);
    plat::SocketClose(first);
}

TEST_F(Net, TheLibraryCountsItsStartsAndTheLastStopClosesEverything) {
    ASSERT_EQ(plat::SocketLibStart(0x0102), 0);  // count 2
    plat::Socket s = plat::TcpSocket();
    ASSERT_NE(s, plat::kInvalidSocket);
    EXPECT_EQ(plat::SocketLibStop(), 0);  // count 1: the socket lives on
    EXPECT_EQ(plat::SocketBind(s, {kLoopback, 8003}), 0);
    EXPECT_EQ(plat::SocketLibStop(), 0);  // count 0: sockets released, calls refused
    EXPECT_EQ(plat::TcpSocket(), plat::kInvalidSocket);
    EXPECT_EQ(plat::LastSocketError(), plat::wsa::kNotInitialised);
    EXPECT_EQ(plat::SocketLibStop(), plat::kSocketError);
    ASSERT_EQ(plat::SocketLibStart(0x0101), 0);
    EXPECT_EQ(plat::SocketClose(s), plat::kSocketError);  // already released
    // The port is free again.
    plat::Socket again = plat::TcpSocket();
    EXPECT_EQ(plat::SocketBind(again, {kLoopback, 8003}), 0);
    plat::SocketClose(again);
}

TEST_F(Net, ABlockingAcceptFailsWhenItsSocketIsShutDownOrClosed) {
    struct Case {
        const char* name;
        bool close;
        int error;
    };
    const Case cases[] = {{"closed", true, plat::wsa::kInterrupted},
                          {"shut down", false, plat::wsa::kInvalid}};
    std::uint16_t port = 8010;
    for (const Case& c : cases) {
        plat::Socket l = Listener(port++);
        std::atomic<bool> returned{false};
        std::atomic<pid_t> acceptorTid{0};
        plat::Socket accepted = 0;
        int error = 0;
        std::thread acceptor([&] {
            acceptorTid = static_cast<pid_t>(::syscall(SYS_gettid));
            accepted = plat::SocketAccept(l);
            error = plat::LastSocketError();
            returned = true;
        });
        // The close must find the accept waiting, not come before it on a slow machine.
        EXPECT_TRUE(WaitUntilPolling(acceptorTid)) << c.name;
        EXPECT_FALSE(returned.load()) << c.name;
        if (c.close) {
            plat::SocketClose(l);
        } else {
            plat::SocketShutdown(l, plat::ShutdownHow::Send);
        }
        acceptor.join();
        EXPECT_EQ(accepted, plat::kInvalidSocket) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        if (!c.close)
            plat::SocketClose(l);
    }
}

TEST_F(Net, TheOwnHostNameResolvesToTheConfiguredAddresses) {
    std::string name;
    ASSERT_EQ(plat::HostName(name), 0);
    std::vector<std::uint32_t> addresses;
    ASSERT_TRUE(plat::ResolveHostIPv4(name, addresses));
    // This namespace has only loopback.
    EXPECT_EQ(addresses, std::vector<std::uint32_t>{kLoopback});
    EXPECT_EQ(plat::FormatDottedAddress(0xC0A801FE), "192.168.1.254");
    EXPECT_EQ(plat::ParseDottedAddress("192.168.1.254"), 0xC0A801FEu);
    EXPECT_FALSE(plat::ParseDottedAddress("192.168.1").has_value());
    EXPECT_FALSE(plat::ResolveHostIPv4("device.example", addresses));  // no name server is asked
}

}  // namespace
