// SPDX-License-Identifier: Apache-2.0
// The three FTP sockets: the control connection to the device's port 21, the data listening
// socket that the device connects to for every stored file, and the accepted data connection.
#include <exception>
#include <optional>
#include <string>

#include "app/run_end.h"
#include "diag/trace.h"
#include "ftp/ftp.h"
#include "ftp/ftp_internal.h"
#include "ftp/states.h"
#include "platform/net.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/address_text.h"
#include "shared/catalogue.h"
#include "shared/profile.h"
#include "shared/status_box.h"

namespace {

constexpr std::uint16_t kSocketLibVersion = 0x0102;
constexpr std::uint16_t kFtpPort = 21;
constexpr int kDataBacklog = 3;
constexpr unsigned kCloseSettleMs = 1000;
constexpr unsigned kCtrlEvents =
    plat::kFdRead | plat::kFdWrite | plat::kFdAccept | plat::kFdConnect | plat::kFdClose;

std::string Joined(const char* text, const char* suffix) {
    return std::string(text) + suffix;
}

// The address fields' octet texts as a socket address. Each part is read as the number the
// field shows, the same on every system; a text that does not convert gives no address, and the
// bind or the connect then fails as for an address the system refuses.
std::optional<std::uint32_t> LocalAddressOf(const FixedText<kDottedTextSize>& dotted) {
    return AddressFromDotted(dotted.view());
}

// Waits for the device's data connection. The listening socket and the device's address are
// handed over by value, so the thread never reads a field that the dialog thread changes. A
// connection from any other address is closed and the wait goes on; the watchdog, closing the
// listening socket, bounds it. The accepted socket is published in one atomic store; a failure
// goes back to the dialog thread as a message.
void Acc_DataSocket(plat::Window dialog, plat::Socket listening, std::uint32_t device) {
    DebugTrace("Acc_DataSocket");
    for (;;) {
        plat::Ipv4Endpoint peer;
        const plat::Socket accepted = plat::SocketAccept(listening, &peer);
        if (accepted == plat::kInvalidSocket) {
            const int error = plat::LastSocketError();
            DebugTrace("Accept Error Code = %d", error);
            plat::PostToWindow(dialog, WM_FTP_ACCEPT_FAILED, static_cast<plat::WParam>(error), 0);
            return;
        }
        if (peer.address == device) {
            PROC_PROF.DataSocket.store(accepted);
            DebugTrace("Init_AccSocket");
            return;
        }
        DebugTrace("Data connection from %s refused",
                   plat::FormatDottedAddress(peer.address).c_str());
        plat::SocketClose(accepted);
    }
}

// The address part of a failed set-up: the bind or the connect reports it as the system does
// for an address it cannot use.
int AddressFailed() {
    return plat::wsa::kAddressNotAvailable;
}

}  // namespace

int Init_ConnectSocket(plat::Window dialog) {
    if (plat::SocketLibStart(kSocketLibVersion) != 0) {
        AppendStatus(Joined(fixed_msg::kCannotStartSockets, " (2).\r\n"));
        return 0;
    }
    PROC_PROF.CtrlSocket = plat::TcpSocket();
    if (PROC_PROF.CtrlSocket == plat::kInvalidSocket) {
        AppendStatus(Joined(fixed_msg::kSocketError, " (9) !!\r\n"));
        plat::SocketLibStop();
        return 0;
    }
    PROC_PROF.FtpReplyBytes.clear();  // a new connection's replies start afresh
    PROC_PROF.FtpPeerClosed = 0;
    JoinAddress(PROC_PROF.PCIP, ".", PROC_PROF.PCIPOctets);
    DebugTrace("PROC_PROF.PCIP = %s in Init_ConnectSocket", PROC_PROF.PCIP.c_str());
    const std::optional<std::uint32_t> local = LocalAddressOf(PROC_PROF.PCIP);
    PROC_PROF.FtpLocalAddress = {local.value_or(0), ftp::ControlPortOf(PROC_PROF.CtrlPortCounter)};
    // The next connection takes the next port, whether this bind succeeds or not.
    PROC_PROF.CtrlPortCounter = ftp::NextControlCounter(PROC_PROF.CtrlPortCounter);
    if (!local || plat::SocketBind(PROC_PROF.CtrlSocket, PROC_PROF.FtpLocalAddress) != 0) {
        DebugTrace("Bind Error Code = %d", local ? plat::LastSocketError() : AddressFailed());
        AppendStatus(" ");
        AppendStatus(Joined(fixed_msg::kCannotBindSocket, " (3) !!\r\n"));
        Close_Socket(dialog);
        return 0;
    }
    if (plat::SocketAsyncSelect(PROC_PROF.CtrlSocket, dialog, WM_SOCKT_NOTIFY, kCtrlEvents) != 0) {
        AppendStatus(Joined(fixed_msg::kSocketError, " (10) !!\r\n"));
        Close_Socket(dialog);
        return 0;
    }
    JoinAddress(PROC_PROF.DEVICEIP, ".", PROC_PROF.DEVICEIPOctets);
    DebugTrace("PROC_PROF.DEVICEIP = %s in Init_ConnectSocket", PROC_PROF.DEVICEIP.c_str());
    // Fields that name no device are never taken for the any-address: nothing is connected.
    const std::optional<std::uint32_t> device = DeviceAddressFromDotted(PROC_PROF.DEVICEIP.view());
    PROC_PROF.FtpDeviceAddress = {device.value_or(0), kFtpPort};
    if (!device || plat::SocketConnect(PROC_PROF.CtrlSocket, PROC_PROF.FtpDeviceAddress) != 0) {
        const int error = device ? plat::LastSocketError() : AddressFailed();
        if (error != plat::wsa::kWouldBlock) {
            DebugTrace("Connect Error Code = %d", error);
            AppendStatus(fixed_msg::kCannotConnectSocket);
            Close_Socket(dialog);
            return 0;
        }
    }
    DebugTrace("Init_ConnectSocket");
    return 1;
}

int Init_DataSocket(plat::Window dialog) {
    DebugTrace("Init_DataSocket_start");
    PROC_PROF.DataListenSocket = plat::TcpSocket();
    if (PROC_PROF.DataListenSocket == plat::kInvalidSocket) {
        AppendStatus(Joined(fixed_msg::kSocketError, " (11) !!\r\n"));
        plat::SocketLibStop();
        return 0;
    }
    JoinAddress(PROC_PROF.PCIP, ".", PROC_PROF.PCIPOctets);
    DebugTrace("PROC_PROF.PCIP = %s in Init_DataSocket", PROC_PROF.PCIP.c_str());
    const std::optional<std::uint32_t> local = LocalAddressOf(PROC_PROF.PCIP);
    PROC_PROF.FtpLocalAddress = {local.value_or(0), ftp::DataPortOf(PROC_PROF.DataPortCounter)};
    if (!local || plat::SocketBind(PROC_PROF.DataListenSocket, PROC_PROF.FtpLocalAddress) != 0) {
        DebugTrace("Bind Error Code = %d", local ? plat::LastSocketError() : AddressFailed());
        AppendStatus(" ");
        AppendStatus(Joined(fixed_msg::kCannotBindSocket, " (4) !!\r\n"));
        Close_Socket(dialog);
        return 0;
    }
    // Only a bound port is used up: after a failed bind the PORT command announces it again.
    PROC_PROF.DataPortCounter = ftp::NextDataCounter(PROC_PROF.DataPortCounter);
    if (plat::SocketListen(PROC_PROF.DataListenSocket, kDataBacklog) != 0) {
        DebugTrace("Listen Error Code = %d", plat::LastSocketError());
        AppendStatus(fixed_msg::kCannotListenSocket);
        Close_Socket(dialog);
        return 0;
    }
    DebugTrace("Init_DataSocket");
    return 1;
}

namespace ftp {

void StartDataAccept(plat::Window dialog) {
    // A connection that an earlier accept published after a Close_Socket had already emptied the
    // variable belongs to no transfer; it must not be taken for this file's data connection.
    plat::SocketClose(PROC_PROF.DataSocket.exchange(plat::kInvalidSocket));
    PROC_PROF.FtpAcceptExpectedToFail = 0;
    const plat::Socket listening = PROC_PROF.DataListenSocket;
    const std::uint32_t device = PROC_PROF.FtpDeviceAddress.address;
    try {
        plat::StartThread(
            [dialog, listening, device] { Acc_DataSocket(dialog, listening, device); });
    } catch (const std::exception&) {
        // The first chunk then finds no data connection and the send fails.
        DebugTrace("Create Ethernet Thread Error");
    }
}

void CloseDataSockets() {
    const plat::Socket data = PROC_PROF.DataSocket.exchange(plat::kInvalidSocket);
    plat::SocketShutdown(data, plat::ShutdownHow::Send);
    plat::SocketShutdown(PROC_PROF.DataListenSocket, plat::ShutdownHow::Send);
    plat::SocketClose(data);
    plat::SocketClose(PROC_PROF.DataListenSocket);
    PROC_PROF.DataListenSocket = plat::kInvalidSocket;
}

}  // namespace ftp

void OnDataAcceptFailed(plat::Window dialog, int /*error*/) {
    if (PROC_PROF.FtpAcceptExpectedToFail != 0) {
        // The device refused the store and the run ended with that: the accept that the closed
        // listening socket woke has nothing to add.
        PROC_PROF.FtpAcceptExpectedToFail = 0;
        return;
    }
    // The put step has already advanced the index, so the entry before it is the put line.
    std::string line;
    if (PROC_PROF.UpgradeSeqIndex > 0 && PROC_PROF.UpgradeSeqIndex <= kMaxScriptLines) {
        line = PROC_PROF.UpgradeSeq[PROC_PROF.UpgradeSeqIndex - 1].str();
    }
    // The stored entry keeps its line end; the status line names the step and stays one line.
    line.erase(line.find_last_not_of("\r\n") + 1);
    AppendStatus("Error: Can not accept Socket !! (" + line + ")" +
                 ", Please press \"Upgrade\" button again !");
    // An accept that failed while the exchange still waits for the device ends the run: the
    // sockets close and the watchdog stops with them, so nothing else would give the dialog
    // back. After another path has ended the run (its Close_Socket woke the accept), that path
    // has already done so.
    const bool runActive = PROC_PROF.Run_State != run_state::kIdle;
    Close_Socket(dialog);
    if (runActive) {
        EnableUI();
    }
}

void Close_Socket(plat::Window /*dialog*/) {
    DebugTrace(" Close_Socket ");
    if (PROC_PROF.hMainWnd != nullptr) {
        plat::StopTimer(PROC_PROF.hMainWnd, timer::kFtpWatchdog);
        plat::StopTimer(PROC_PROF.hMainWnd, timer::kFtpSpare);
    }
    // Calls on sockets that are already closed fail quietly.
    const plat::Socket data = PROC_PROF.DataSocket.exchange(plat::kInvalidSocket);
    plat::SocketShutdown(PROC_PROF.CtrlSocket, plat::ShutdownHow::Send);
    plat::SocketShutdown(data, plat::ShutdownHow::Send);
    plat::SocketShutdown(PROC_PROF.DataListenSocket, plat::ShutdownHow::Send);
    plat::PauseMs(kCloseSettleMs);
    plat::SocketClose(PROC_PROF.CtrlSocket);
    plat::SocketClose(data);
    plat::SocketClose(PROC_PROF.DataListenSocket);
    plat::PauseMs(kCloseSettleMs);
    PROC_PROF.CtrlSocket = plat::kInvalidSocket;
    PROC_PROF.DataListenSocket = plat::kInvalidSocket;
    PROC_PROF.FtpReplyBytes.clear();  // what the closed connection sent is no reply of the next
    PROC_PROF.FtpPeerClosed = 0;
    plat::SocketLibStop();
    ftp::EnterState(run_state::kIdle);
}
