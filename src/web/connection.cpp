// SPDX-License-Identifier: Apache-2.0
#include "web/connection.h"

#include "app/run_end.h"
#include "diag/trace.h"
#include "platform/net.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/address_text.h"
#include "shared/catalogue.h"
#include "shared/device_arp.h"
#include "shared/profile.h"
#include "web/requests.h"

namespace {

constexpr std::uint16_t kSocketVersion = 0x0101;  // Windows Sockets 1.1
constexpr std::uint16_t kDevicePort = 80;
constexpr unsigned kClosePauseMs = 1000;
// "Cannot open WinSock.dll", in Big5 as the trace has always shown it.
constexpr char kCannotOpenWinsock[] = "\xB5\x4C\xAA\x6B\xB6\x7D\xB1\xD2 WinSock.dll !";

void StopOneLibraryStart() {
    if (PROC_PROF.WebLibStarts > 0) {
        --PROC_PROF.WebLibStarts;
        plat::SocketLibStop();
    }
}

// A connection attempt that the watchdog abandoned is still open when the next one starts: its
// socket and its library start are released here, without the pauses of a full close, so that
// neither leaks however often the watchdog retries.
void ReleaseAbandonedAttempt() {
    if (PROC_PROF.WebConnSocket != plat::kInvalidSocket) {
        plat::SocketAsyncSelect(PROC_PROF.WebConnSocket, PROC_PROF.hMainWnd, WSA_ASYNC, 0);
        plat::SocketClose(PROC_PROF.WebConnSocket);
        PROC_PROF.WebConnSocket = plat::kInvalidSocket;
    }
    while (PROC_PROF.WebLibStarts > 0) {
        StopOneLibraryStart();
    }
    PROC_PROF.WebConnOpen = 0;
}

}  // namespace

int OpenWebSocket() {
    ReleaseAbandonedAttempt();
    ++PROC_PROF.WebPortCounter;
    if (PROC_PROF.WebPortCounter > kWebPortCounterLimit) {
        PROC_PROF.WebPortCounter = 0;
    }
    if (plat::SocketLibStart(kSocketVersion) != 0) {
        DebugTrace("%s", kCannotOpenWinsock);
        return 0;
    }
    ++PROC_PROF.WebLibStarts;
    PROC_PROF.WebConnOpen = 1;  // from here a close has something to release

    PROC_PROF.WebConnSocket = plat::kInvalidSocket;
    PROC_PROF.WebLocalAddress = {};
    JoinAddress(PROC_PROF.DEVICEIP, ".", PROC_PROF.DEVICEIPOctets);
    DebugTrace("TmpStr = %s", PROC_PROF.DEVICEIP.c_str());
    // Fields that name no device leave the any-address here, which is never connected to.
    PROC_PROF.WebDeviceAddress.address =
        DeviceAddressFromDotted(PROC_PROF.DEVICEIP.view()).value_or(0);
    PROC_PROF.WebDeviceAddress.port = kDevicePort;
    PROC_PROF.WebLocalAddress.address = 0;
    PROC_PROF.WebLocalAddress.port =
        static_cast<std::uint16_t>(kWebLocalPortBase + PROC_PROF.WebPortCounter);
    DebugTrace("CuPort = %d", static_cast<int>(PROC_PROF.WebLocalAddress.port));

    const plat::Socket s = plat::TcpSocket();
    if (s == plat::kInvalidSocket) {
        DebugTrace("Can not a new Socket! ErrorCode = %d", plat::LastSocketError());
        return 0;
    }
    if (plat::SocketBind(s, PROC_PROF.WebLocalAddress) != 0) {
        const int error = plat::LastSocketError();
        plat::SocketClose(s);
        DebugTrace("Can not Bind socket! ErrorCode = %d", error);
        return 0;
    }
    if (plat::SocketAsyncSelect(s, PROC_PROF.hMainWnd, WSA_ASYNC,
                                plat::kFdRead | plat::kFdWrite | plat::kFdConnect) != 0) {
        const int error = plat::LastSocketError();
        plat::SocketClose(s);
        DebugTrace("Can not set WSAAsyncSelect!\nErrorCode = %d", error);
        return 0;
    }
    PROC_PROF.WebConnSocket = s;
    return 1;
}

void ConnectWeb() {
    BuildCredentials();
    if (OpenWebSocket() == 0) {
        CloseWebSocket();
        plat::ShowMessageBox(
            PROC_PROF.hMainWnd, CatalogueText(msg::kWinsockInit), CatalogueText(msg::kWinsockError),
            {plat::BoxButtons::Ok, plat::BoxIcon::Error, true}, plat::SystemDefaultLanguage());
        SetRunState(run_state::kIdle);
        EnableUI();
        return;
    }
    plat::StartTimer(PROC_PROF.hMainWnd, timer::kWebWatchdog, timer::kWebWatchdogMs);
    DebugTrace("Prepare to connect");
    // Fields that name no device fail here as an address that refuses the connection does.
    int error = plat::wsa::kAddressNotAvailable;
    if (PROC_PROF.WebDeviceAddress.address != 0) {
        if (plat::SocketConnect(PROC_PROF.WebConnSocket, PROC_PROF.WebDeviceAddress) == 0) {
            return;
        }
        error = plat::LastSocketError();
    }
    DebugTrace("SOCKET_ERROR Code = %d", error);
    if (error == plat::wsa::kWouldBlock) {
        return;
    }
    DebugTrace("WSAWOULDBLOCK");
    CloseWebSocket();
    ClearDeviceArpEntry();
}

void CloseWebSocket() {
    DebugTrace("Shutdown socket in %d", static_cast<int>(PROC_PROF.Run_State));
    const plat::Socket s = PROC_PROF.WebConnSocket;
    if (s != plat::kInvalidSocket) {
        plat::SocketShutdown(s, plat::ShutdownHow::Send);
    }
    plat::PauseMs(kClosePauseMs);
    if (s != plat::kInvalidSocket) {
        plat::SocketClose(s);
    }
    plat::PauseMs(kClosePauseMs);
    // One stop for the one start of the connection; a second close stops nothing, so a start
    // made by the FTP connections stays in force.
    StopOneLibraryStart();
    plat::PauseMs(kClosePauseMs);
    PROC_PROF.WebConnSocket = plat::kInvalidSocket;
    PROC_PROF.WebLocalAddress = {};
    PROC_PROF.WebConnOpen = 0;
}
