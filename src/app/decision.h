// SPDX-License-Identifier: Apache-2.0
// The version decision's effects on a run: the versions shown, the question or the refusal box,
// the FTP part started; and after the upgrade, the check that ends the run or starts the removal
// pass. What is decided comes from the firmware's pure functions (Decide, DeviceRunsPackage).
#pragma once

#include "platform/types.h"

// The version decision with its effects: recognises the device's version, shows both versions,
// then, as Decide says, sets UpgradeProcess and starts the FTP part, asks, or reports and ends the
// run; 0 only when the operator declined to go on without a known version.
int DecideUpgradePath(plat::Window dialog);

// The check after the upgrade: confirms the new version and ends the run (or starts the removal
// sequence), or reports the failure.
void CompareVersion(plat::Window dialog);
