// The firmware versions: the package version the tool is about to install.
#pragma once

#include <string_view>

#include "platform/types.h"

// The readiness check of a run: lists the unpacked package directories, takes the first as
// PROC_PROF.UpgradeFirmwareVersion and returns 1 when there is one, 0 when the package is not
// (yet) unpacked.
int GetUpgradeVersion();

// Sets CurrentFirmwareText from the device's version text.
void GetFirmwareVersion();
// The version decision: picks UpgradeProcess and starts the FTP part, or reports and ends the
// run; 0 only when the operator declined to go on without a known version.
int DecideUpgradePath(plat::Window dialog);
// True when a device that shows the version text `device` runs the package named `package`:
// the device shows exactly the name the catalogue gives that package's release on a device
// (for a 4.1 release also after a model name and an underscore), or, for a package the
// catalogue does not know, exactly the package's name.
bool DeviceRunsPackage(std::string_view device, std::string_view package);
// The check after the upgrade: confirms the new version and ends the run (or starts the removal
// sequence), or reports the failure.
void CompareVersion(plat::Window dialog);
