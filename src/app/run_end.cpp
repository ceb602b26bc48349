#include "app/run_end.h"

#include "app/profile.h"
#include "diag/trace.h"
#include "platform/ui.h"

void EnableUI() {
    DebugTrace("EnableUI in %d", PROC_PROF.Run_State);
    if (PROC_PROF.hMainWnd != nullptr) {
        plat::StopTimer(PROC_PROF.hMainWnd, timer::kProgressStep);
        plat::StopTimer(PROC_PROF.hMainWnd, timer::kProgressLine);
    }
    DebugTrace("PROC_PROF.HomeDirectory = %s", PROC_PROF.HomeDirectory.c_str());
    PROC_PROF.Run_State = run_state::kIdle;
    if (PROC_PROF.hUpgradeButton != nullptr) {
        plat::EnableControl(PROC_PROF.hUpgradeButton, true);
    }
    if (PROC_PROF.hCloseButton != nullptr) {
        plat::EnableControl(PROC_PROF.hCloseButton, true);
    }
    if (PROC_PROF.hProgressBar != nullptr) {
        plat::ProgressSetPosition(PROC_PROF.hProgressBar, 0);
    }
    CloseUpgradeLog();
}
