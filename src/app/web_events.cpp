// SPDX-License-Identifier: Apache-2.0
#include "app/web_events.h"

#include "app/decision.h"
#include "app/run_end.h"
#include "diag/trace.h"
#include "firmware/upgrade_paths.h"
#include "ftp/ftp.h"
#include "platform/net.h"
#include "platform/ui.h"
#include "shared/device_arp.h"
#include "shared/profile.h"
#include "shared/status_box.h"
#include "web/connection.h"
#include "web/requests.h"
#include "web/status_page.h"

namespace {

constexpr char kUploadLine[] = "Start to upload firmware file ......";
constexpr char kUploadCompleteLine[] =
    "Firmware upload complete . After device reboot , device will recover to factory setting ."
    "You will need input your settings again . Waiting device reboot .....";

unsigned EventOf(plat::LParam second) {
    return static_cast<unsigned>(second) & 0xFFFFu;
}
int ErrorOf(plat::LParam second) {
    return static_cast<int>((static_cast<unsigned long>(second) >> 16) & 0xFFFFu);
}

// A send that failed for another reason than a full buffer ends this connection; the timer
// the state armed starts the exchange again.
bool SendFailed(long result) {
    if (result != plat::kSocketError) {
        return false;
    }
    const int error = plat::LastSocketError();
    if (error == plat::wsa::kWouldBlock) {
        return false;
    }
    CloseWebSocket();
    ClearDeviceArpEntry();
    return true;
}

// The final request of a run: as the path's row says, by the versions.
long SendFinalRequest() {
    switch (FinalRequestOf(PROC_PROF.UpgradeProcess, PROC_PROF.CurrentVersion,
                           PROC_PROF.UpgradeVersion)) {
        case PathRequest::kResetDefault:
            return SendWebRequest(WebRequest::kResetDefault);
        case PathRequest::kReboot:
            return SendWebRequest(WebRequest::kReboot);
        case PathRequest::kFactoryBoot:
            DebugTrace("UpgradeVersion = %d", static_cast<int>(version::kFirmware4109));
            return SendWebRequest(WebRequest::kFactoryBoot);
        case PathRequest::kDoFactoryDefault:
            DebugTrace("UpgradeVersion = %d", static_cast<int>(version::kFirmware41014));
            return SendWebRequest(WebRequest::kDoFactoryDefault);
        case PathRequest::kNone:
        case PathRequest::kSave:
            break;
    }
    return SendEmptyRebootRequest();
}

void ConnectedInReboot(plat::Window dialog) {
    DebugTrace("FD_CONNECT_Reboot");
    plat::StopTimer(dialog, timer::kWebWatchdog);
    if (SendFailed(SendFinalRequest())) {
        plat::StopTimer(dialog, timer::kProgressStep);
    }
    plat::StopTimer(dialog, timer::kProgressLine);
    AppendStatus(kUploadLine);
    PROC_PROF.StatusPrefixMode = 0;
    AppendStatus(kUploadCompleteLine);
    plat::StartTimer(dialog, timer::kAfterReboot, timer::kAfterRebootMs);
}

void ConnectedInInterlude(plat::Window dialog) {
    DebugTrace("FD_CONNECT_PutUpdateHtm_1");
    plat::StopTimer(dialog, timer::kWebWatchdog);
    // The interlude's request as the path's row says; the reboot for any other.
    WebRequest request = WebRequest::kReboot;
    switch (PathRowOf(PROC_PROF.UpgradeProcess).interlude) {
        case PathRequest::kSave:
            request = WebRequest::kSave;
            break;
        case PathRequest::kResetDefault:
            request = WebRequest::kResetDefault;
            break;
        default:
            break;
    }
    SendFailed(SendWebRequest(request));
    plat::StartTimer(dialog, timer::kAfterInterlude, timer::kAfterInterludeMs);
}

void OnConnected(plat::Window dialog) {
    DebugTrace("FD_CONNECT");
    DebugTrace("Run_State = %d", static_cast<int>(PROC_PROF.Run_State));
    switch (PROC_PROF.Run_State) {
        case run_state::GetMAC:
            DebugTrace("FD_CONNECT_GetMAC");
            StartStatusAnswer();
            SendFailed(SendWebRequest(WebRequest::kStatusPage));
            break;
        case run_state::PutUpdateHtm_2:
            DebugTrace("FD_CONNECT_PutUpdateHtm_2");
            StartStatusAnswer();
            SendFailed(SendWebRequest(WebRequest::kStatusPage));
            break;
        case run_state::Reboot:
            ConnectedInReboot(dialog);
            break;
        case run_state::PutUpdateHtm_1:
            ConnectedInInterlude(dialog);
            break;
        default:
            break;
    }
}

// The whole status page answer: examined, then the run goes on by the state.
void StatusPageRead(plat::Window dialog, bool afterInterlude) {
    plat::StopTimer(dialog, timer::kWebWatchdog);
    if (ReadStatusPage() == 0) {
        CloseWebSocket();
        plat::StopTimer(PROC_PROF.hMainWnd, timer::kProgressStep);
        ClearDeviceArpEntry();
        SetRunState(run_state::kIdle);
        EnableUI();
        return;
    }
    if (!afterInterlude) {
        if (PROC_PROF.FirmwareSent == 0) {
            if (DecideUpgradePath(dialog) == 0) {
                EnableUI();
            }
        } else {
            CompareVersion(dialog);
        }
        return;
    }
    CloseWebSocket();
    Close_Socket(dialog);
    ReconnectFtp(dialog);  // a failure has ended the run
}

// Part of the status page answer has arrived, or the device closed the connection. Only the whole
// answer is examined; until then the watchdog keeps running.
void StatusPageArrived(plat::Window dialog, bool afterInterlude) {
    if (ReceiveStatusAnswer() == 1) {
        StatusPageRead(dialog, afterInterlude);
    }
}

void OnReadable(plat::Window dialog) {
    DebugTrace("FD_READ");
    DebugTrace("Run_State = %d", static_cast<int>(PROC_PROF.Run_State));
    switch (PROC_PROF.Run_State) {
        case run_state::GetMAC:
            DebugTrace("FD_READ_GetMAC");
            StatusPageArrived(dialog, false);
            break;
        case run_state::PutUpdateHtm_2:
            DebugTrace("FD_READ_PutUpdate_2");
            StatusPageArrived(dialog, true);
            break;
        case run_state::Reboot:
            DebugTrace("FD_READ_Reboot");
            // The device has answered the final request: the operator may leave now.
            plat::EnableControl(PROC_PROF.hCloseButton, true);
            break;
        case run_state::PutUpdateHtm_1:
            DebugTrace("FD_READ_PutUpdate_1");
            break;
        default:
            break;
    }
}

// The close is asked for only while a status page answer without a length is awaited: it ends
// that answer.
void OnClosed(plat::Window dialog) {
    DebugTrace("FD_CLOSE");
    const std::uint16_t state = PROC_PROF.Run_State;
    if ((state == run_state::GetMAC || state == run_state::PutUpdateHtm_2) &&
        StatusAnswerAwaited()) {
        StatusPageArrived(dialog, state == run_state::PutUpdateHtm_2);
    }
}

}  // namespace

bool StatusAnswerAtWatchdog(plat::Window dialog) {
    const std::uint16_t state = PROC_PROF.Run_State;
    if ((state != run_state::GetMAC && state != run_state::PutUpdateHtm_2) ||
        !StatusAnswerBegun()) {
        return false;
    }
    DebugTrace("status page answer unfinished at the watchdog: read as it stands");
    StatusPageRead(dialog, state == run_state::PutUpdateHtm_2);
    return true;
}

void OnFtpSocketNotify(plat::Window dialog, plat::WParam socket, plat::LParam eventAndError) {
    if (const int error = ErrorOf(eventAndError); error != 0) {
        DebugTrace("WSAGETSELECTERROR = %d", error);
        return;
    }
    if (EventOf(eventAndError) == plat::kFdRead) {
        DebugTrace("FD_READ in WM_SOCKT_NOTIFY");
        if (PROC_PROF.Run_State != run_state::kIdle) {
            Receive_Packet(dialog, static_cast<plat::Socket>(socket));
        }
    } else if (EventOf(eventAndError) == plat::kFdClose) {
        // The device's last bytes before its close may lack their line end ("221 Bye").
        if (PROC_PROF.Run_State != run_state::kIdle) {
            OnControlClosed(dialog, static_cast<plat::Socket>(socket));
        }
    }
}

void OnWebSocketNotify(plat::Window dialog, plat::WParam socket, plat::LParam eventAndError) {
    DebugTrace("WSA_ASYNC");
    const auto s = static_cast<plat::Socket>(socket);
    if (const int error = ErrorOf(eventAndError); error != 0) {
        DebugTrace("iRet is %d", error);
        if (s == PROC_PROF.WebConnSocket) {
            plat::SocketShutdown(s, plat::ShutdownHow::Send);
            DebugTrace("WSA");
        }
        return;
    }
    const unsigned event = EventOf(eventAndError);
    if (event == plat::kFdWrite) {
        DebugTrace("FD_WRITE");
        return;
    }
    // A notice still queued for a socket that was already closed (an abandoned attempt, or one
    // closed while a message box delivered messages) must not drive the current connection.
    if (s != PROC_PROF.WebConnSocket || PROC_PROF.WebConnSocket == plat::kInvalidSocket) {
        if (event == plat::kFdConnect || event == plat::kFdRead) {
            DebugTrace("stale notice for socket %d ignored", static_cast<int>(s));
        }
        return;
    }
    if (event == plat::kFdConnect) {
        OnConnected(dialog);
    } else if (event == plat::kFdRead) {
        OnReadable(dialog);
    } else if (event == plat::kFdClose) {
        OnClosed(dialog);
    }
}
