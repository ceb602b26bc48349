// The firmware versions: the package version the tool is about to install.
#pragma once

// The readiness check of a run: lists the unpacked package directories, takes the first as
// PROC_PROF.UpgradeFirmwareVersion and returns 1 when there is one, 0 when the package is not
// (yet) unpacked.
int GetUpgradeVersion();
