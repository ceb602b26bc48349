// Stand-ins until the version decisions and the completion report are built.
#include "firmware/report.h"
#include "firmware/versions.h"

void GetFirmwareVersion() {}
int DecideUpgradePath(plat::Window /*dialog*/) {
    return 0;
}
void CompareVersion(plat::Window /*dialog*/) {}
void ReportUpgradeComplete(plat::Window /*dialog*/) {}
