// SPDX-License-Identifier: Apache-2.0
// The start of the FTP part of a run: the script is loaded, the package directory becomes the
// current directory, the watchdog is armed and the control connection is opened.
#include "app/run_end.h"
#include "diag/trace.h"
#include "ftp/ftp.h"
#include "ftp/ftp_internal.h"
#include "ftp/script.h"
#include "ftp/states.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/profile.h"
#include "shared/status_box.h"

namespace {

// From here on the status box keeps what it shows and the last line reports the upload.
void SwitchToUploadPhase(plat::Window dialog) {
    plat::StopTimer(dialog, timer::kProgressLine);
    PROC_PROF.StatusPrefixMode = 0;
    AppendStatus("");
    if (PROC_PROF.hStatusBox != nullptr) {
        PROC_PROF.StatusPrefix = plat::GetText(PROC_PROF.hStatusBox, kStatusTextSize);
    } else {
        PROC_PROF.StatusPrefix.clear();
    }
    PROC_PROF.StatusPrefixMode = 1;
    PROC_PROF.UploadPhase = 1;
    plat::StartTimer(dialog, timer::kProgressLine, timer::kProgressLineMs);
}

}  // namespace

void StartFtpUpgrade(plat::Window dialog) {
    if (LoadUpgradeSeq() == 0) {
        return;  // reported, and the run has ended
    }
    DebugTrace("PROC_PROF.ExeFirmwareDirectory = %s", PROC_PROF.ExeFirmwareDirectory.c_str());
    // A failure is not acted on: put steps then look in the directory that stays current.
    const int changed = plat::ChangeDirectory(PROC_PROF.ExeFirmwareDirectory.str()) ? 1 : 0;
    DebugTrace("iRet = %d", changed);
    ftp::EnterState(ftp::FTP_GREETING);
    ftp::ArmWatchdog(dialog, ftp::kGreetingWaitMs);
    if (Init_ConnectSocket(dialog) == 0) {
        Close_Socket(dialog);
        EnableUI();
        return;
    }
    DebugTrace("FTP Connection build");
    SwitchToUploadPhase(dialog);
}

int ReconnectFtp(plat::Window dialog) {
    // The script, its index and the current directory stay as they are; only the connection is
    // new, and a device that does not greet it is caught as at the start of the FTP part.
    ftp::EnterState(ftp::FTP_GREETING);
    ftp::ArmWatchdog(dialog, ftp::kGreetingWaitMs);
    if (Init_ConnectSocket(dialog) == 0) {
        Close_Socket(dialog);
        EnableUI();
        return 0;
    }
    DebugTrace("FTP Connection build");
    return 1;
}
