#include "firmware/versions.h"

#include "app/profile.h"
#include "diag/trace.h"
#include "firmware/package.h"

int GetUpgradeVersion() {
    ScanFirmwareDirectories();
    PROC_PROF.UpgradeFirmwareVersion = PROC_PROF.FirmwareDirectory[0];
    DebugTrace("PROC_PROF.UpgradeFirmwareVersion = %s", PROC_PROF.UpgradeFirmwareVersion.c_str());
    return PROC_PROF.UpgradeFirmwareVersion.empty() ? 0 : 1;
}
