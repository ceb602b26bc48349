// The end of a confirmed upgrade.
#pragma once

#include "platform/types.h"

// Closes both connections, fills the progress bar, shows the success box and the summary line,
// and ends the run.
void ReportUpgradeComplete(plat::Window dialog);
