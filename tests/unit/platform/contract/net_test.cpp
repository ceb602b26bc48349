// SPDX-License-Identifier: Apache-2.0
// Sockets over loopback, inside the private network namespace this test runs in: asynchronous
// connect, read, write and close notifications, refused connects, Winsock error numbers, the
// library's start/stop count, and a blocking accept woken by shutting down or closing its socket.
#include "platform/net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/system.h"
#include "platform/test_driver.h"
#include "platform/ui.h"
#include "tests/support/platform_harness.h"

namespace {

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
        plat::SetDialogTemplates(kTemplates);
        notes.clear();
        onNote = nullptr;
        ASSERT_EQ(plat::SocketLibStart(0x0101), 0);
    }
    void TearDown() override { plat::SocketLibStop(); }

    // Runs a dialog whose loop delivers the notifications; `act` starts the exchange, a
    // notification handler ends the dialog (timer 1 ends it after 30 s if nothing does; the
    // bound is generous for a loaded machine).
    void Run(std::function<void(plat::Window)> act) {
        contract::RunDialog(910, TimedProc, [act](plat::Window w) {
            plat::StartTimer(w, 1, 30000);
            act(w);
        });
    }

    // Waits, delivering messages, until a thread the test started has set `done`.
    static bool Join(const std::atomic<bool>& done) {
        const bool finished = plat::driver::PumpUntil([&] { return done.load(); }, 10'000);
        EXPECT_TRUE(finished) << "the thread did not finish";
        return finished;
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

    plat::driver::Session session_;
};

TEST_F(Net, ConnectReadWriteAndCloseArriveAsNotifications) {
    plat::Socket listener = Listener(8001);
    // The peer reports to the test's thread, which alone checks. Its state outlives the test in
    // case the peer never finishes.
    struct Peer {
        std::atomic<bool> done{false};
        bool accepted = false;
        std::string received;
    };
    auto peer = std::make_shared<Peer>();
    plat::StartThread([peer, listener] {
        plat::Socket c = plat::SocketAccept(listener);
        peer->accepted = c != plat::kInvalidSocket;
        if (peer->accepted) {
            const char greeting[] = "220 ready\r\n";
            plat::SocketSend(c, greeting, sizeof greeting - 1);
            char buf[64];
            const long n = plat::SocketRecv(c, buf, sizeof buf);  // the client's reply
            peer->received.assign(buf, static_cast<std::size_t>(std::max(n, 0L)));
            plat::SocketClose(c);
        }
        peer->done = true;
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
    if (!Join(peer->done))
        return;
    EXPECT_TRUE(peer->accepted);
    EXPECT_EQ(peer->received, "USER x\r\n");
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

// As on Windows: shutting the listening socket down fails and leaves the accept waiting; only
// closing the socket releases it.
TEST_F(Net, ABlockingAcceptIsReleasedByClosingItsSocketNotByShuttingItDown) {
    const bool shutDownFirst[] = {false, true};
    std::uint16_t port = 8010;
    for (const bool shutDown : shutDownFirst) {
        plat::Socket l = Listener(port++);
        struct Acceptor {
            std::atomic<bool> returned{false};
            plat::Socket accepted = 0;
            int error = 0;
        };
        auto acceptor = std::make_shared<Acceptor>();
        plat::StartThread([acceptor, l] {
            acceptor->accepted = plat::SocketAccept(l);
            acceptor->error = plat::LastSocketError();
            acceptor->returned = true;
        });
        plat::PauseMs(50);
        EXPECT_FALSE(acceptor->returned.load()) << shutDown;
        if (shutDown) {
            EXPECT_EQ(plat::SocketShutdown(l, plat::ShutdownHow::Send), plat::kSocketError);
            EXPECT_EQ(plat::LastSocketError(), plat::wsa::kNotConnected);
            plat::PauseMs(100);
            EXPECT_FALSE(acceptor->returned.load()) << "a shutdown released the accept";
        }
        plat::SocketClose(l);
        if (!Join(acceptor->returned))
            continue;
        EXPECT_EQ(acceptor->accepted, plat::kInvalidSocket) << shutDown;
        // Windows Sockets documents WSAEINTR; Wine reports ERROR_OPERATION_ABORTED (995).
        EXPECT_TRUE(acceptor->error == plat::wsa::kInterrupted || acceptor->error == 995)
            << acceptor->error;
    }
}

// A program started again at once binds the fixed ports its last run used, while that run's
// connections wait out TIME_WAIT: whichever side of the connection closed first, its port binds
// again (and a listening socket listens on it) as soon as the connection is closed.
TEST_F(Net, APortWhoseLastConnectionIsInTimeWaitBindsAgain) {
    struct Case {
        const char* closesFirst;
        std::uint16_t listening, connecting;
    };
    const Case cases[] = {{"the accepted side", 8020, 8021}, {"the connecting side", 8022, 8023}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closesFirst);
        const bool acceptedFirst = c.listening == 8020;
        plat::Socket listener = Listener(c.listening);
        plat::Socket client = plat::TcpSocket();
        ASSERT_EQ(plat::SocketBind(client, {kLoopback, c.connecting}), 0);
        ASSERT_EQ(plat::SocketConnect(client, {kLoopback, c.listening}), 0);
        plat::Socket accepted = plat::SocketAccept(listener);
        ASSERT_NE(accepted, plat::kInvalidSocket);
        plat::SocketClose(listener);
        // The first closer sends its end; the other reads it, closes, and so ends the connection
        // with the first closer's side in TIME_WAIT.
        const plat::Socket first = acceptedFirst ? accepted : client;
        const plat::Socket second = acceptedFirst ? client : accepted;
        EXPECT_EQ(plat::SocketShutdown(first, plat::ShutdownHow::Send), 0);
        char byte;
        EXPECT_EQ(plat::SocketRecv(second, &byte, 1), 0);
        plat::SocketClose(second);
        EXPECT_EQ(plat::SocketRecv(first, &byte, 1), 0);
        plat::SocketClose(first);

        const std::uint16_t port = acceptedFirst ? c.listening : c.connecting;
        plat::Socket again = plat::TcpSocket();
        EXPECT_EQ(plat::SocketBind(again, {kLoopback, port}), 0) << plat::LastSocketError();
        if (acceptedFirst) {
            EXPECT_EQ(plat::SocketListen(again, 3), 0) << plat::LastSocketError();
        }
        plat::SocketClose(again);
    }
}

// What a port held by a live socket refuses: a second listener in any order of the any-address and
// a given one, and the very address and port of a socket that is bound but not listening yet,
// which may then still listen.
TEST_F(Net, APortThatALiveSocketHoldsIsRefusedWith10048) {
    struct Case {
        const char* held;
        std::uint32_t first, second;
        bool listening;
    };
    const Case cases[] = {
        {"listening on any, then loopback", 0, kLoopback, true},
        {"listening on loopback, then any", kLoopback, 0, true},
        {"bound, not listening yet", kLoopback, kLoopback, false},
    };
    std::uint16_t port = 8030;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        plat::Socket holder = plat::TcpSocket();
        ASSERT_EQ(plat::SocketBind(holder, {c.first, port}), 0);
        if (c.listening) {
            ASSERT_EQ(plat::SocketListen(holder, 3), 0);
        }
        plat::Socket second = plat::TcpSocket();
        EXPECT_EQ(plat::SocketBind(second, {c.second, port}), plat::kSocketError);
        EXPECT_EQ(plat::LastSocketError(), plat::wsa::kAddressInUse);
        if (!c.listening) {
            EXPECT_EQ(plat::SocketListen(holder, 3), 0) << plat::LastSocketError();
        }
        plat::SocketClose(second);
        plat::SocketClose(holder);
        ++port;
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
    // As the Windows inet_addr reads them.
    const std::pair<const char*, std::optional<std::uint32_t>> parsed[] = {
        {"192.168.1.254", 0xC0A801FEu},   {"192.168.1.010", 0xC0A80108u},
        {"0x0a.0.0.1", 0x0A000001u},      {"192.168.1", 0xC0A80001u},
        {"255.255.255.255", 0xFFFFFFFFu}, {"192.168.1.256", std::nullopt},
        {"192.168.1.", std::nullopt},     {"192.168..1", std::nullopt},
        {"192.168.1.+1", std::nullopt},   {"device", std::nullopt},
    };
    for (const auto& [text, value] : parsed) {
        EXPECT_EQ(plat::ParseDottedAddress(text), value) << text;
    }
    EXPECT_FALSE(plat::ResolveHostIPv4("device.example", addresses));  // no name server is asked
}

}  // namespace
