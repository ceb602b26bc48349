// SPDX-License-Identifier: Apache-2.0
#include "app/run_end.h"

#include <string>

#include "diag/trace.h"
#include "firmware/package.h"
#include "ftp/ftp.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "shared/device_arp.h"
#include "shared/profile.h"
#include "web/connection.h"

namespace {

// The timers a run may have armed; EnableUI stops the progress timers itself.
constexpr unsigned kRunTimers[] = {
    timer::kFtpWatchdog, timer::kFtpSpare,       timer::kFirmwarePoll, timer::kWebWatchdog,
    timer::kAfterReboot, timer::kAfterInterlude, timer::kProgressStep, timer::kProgressLine};

bool FtpConnectionOpen() {
    return PROC_PROF.CtrlSocket != plat::kInvalidSocket ||
           PROC_PROF.DataListenSocket != plat::kInvalidSocket ||
           PROC_PROF.DataSocket.load() != plat::kInvalidSocket;
}

}  // namespace

void EnableUI() {
    DebugTrace("EnableUI in %d", PROC_PROF.Run_State);
    if (PROC_PROF.hMainWnd != nullptr) {
        plat::StopTimer(PROC_PROF.hMainWnd, timer::kProgressStep);
        plat::StopTimer(PROC_PROF.hMainWnd, timer::kProgressLine);
    }
    // The paths that end a run during the FTP exchange close its sockets first; a run that ends
    // from the web side while a control connection is still open (the interlude's reading gives
    // up) must not leave it to the next run.
    if (FtpConnectionOpen()) {
        Close_Socket(PROC_PROF.hMainWnd);
    }
    // Whatever the run still waited for is no longer wanted.
    PROC_PROF.ReadinessPending = 0;
    DebugTrace("PROC_PROF.HomeDirectory = %s", PROC_PROF.HomeDirectory.c_str());
    if (PROC_PROF.WebConnOpen != 0) {
        CloseWebSocket();
    }
    if (PROC_PROF.hAFFile != nullptr) {
        plat::CloseFile(PROC_PROF.hAFFile);
        PROC_PROF.hAFFile = nullptr;
    }
    // Without a home directory (start-up could not record it) no file is touched.
    RenameHomeFile(ZipFileName, RenZipFileName);
    RenameHomeFile(ArjName, RenArjName);
    std::string tree;
    if (!PROC_PROF.HomeDirectory.empty()) {
        // A directory that is the current one cannot be removed.
        plat::ChangeDirectory(PROC_PROF.HomeDirectory.str());
        tree = PROC_PROF.AllFirmwareDirectory.str();
    }
    DeleteDirectoryTree(tree);
    DebugTrace("Delete File Complete");
    SetRunState(run_state::kIdle);
    if (PROC_PROF.hUpgradeButton != nullptr) {
        plat::EnableControl(PROC_PROF.hUpgradeButton, true);
    }
    if (PROC_PROF.hCloseButton != nullptr) {
        plat::EnableControl(PROC_PROF.hCloseButton, true);
    }
    if (PROC_PROF.hProgressBar != nullptr) {
        plat::ProgressSetPosition(PROC_PROF.hProgressBar, 0);
    }
    ClearDeviceArpEntry();
    CloseUpgradeLog();
}

void AbandonRun() {
    DebugTrace("AbandonRun in %d", PROC_PROF.Run_State);
    if (PROC_PROF.hMainWnd != nullptr) {
        for (const unsigned id : kRunTimers) {
            plat::StopTimer(PROC_PROF.hMainWnd, id);
        }
    }
    EnableUI();  // closes the connections too
}
