// SPDX-License-Identifier: Apache-2.0
// The firmware versions: the package version the tool is about to install.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"
#include "platform/ui.h"

// The readiness check of a run: lists the unpacked package directories, takes the first as
// PROC_PROF.UpgradeFirmwareVersion and returns 1 when there is one, 0 when the package is not
// (yet) unpacked.
int GetUpgradeVersion();

// Sets CurrentFirmwareText from the device's version text.
void GetFirmwareVersion();

// What the version decision reads: the device's version, the package's version and their texts.
struct DecisionInput {
    bool versionUnknown = false;  // the device's version could not be read (VersionUnknown)
    std::uint16_t current = 0;    // the device's version code (CurrentVersion); 0: none recognised
    std::uint16_t upgrade = 0;    // the package's version code (UpgradeVersion); 0: none known
    std::string_view shownVersion;  // the device's version as shown (CurrentFirmwareText)
    std::string_view packageName;   // the package directory's name (UpgradeFirmwareVersion)
};

// What the run does after the version decision.
enum class UpgradeAction : std::uint8_t {
    Ask,          // ask whether to go on without a known version; yes upgrades by `path`
    Upgrade,      // start the FTP part with `path`
    SameVersion,  // refuse: the device runs this version already
    Unsupported,  // refuse: no path to this package
    NoUpgrade,    // refuse: no path from the device's version
};

// The decision as data. Refusals and the question keep the path of an unknown device.
struct UpgradeDecision {
    UpgradeAction action = UpgradeAction::NoUpgrade;
    std::uint16_t path = 0;  // what UpgradeProcess becomes
    // The box: catalogue fields of its text and caption (-1: no box), what follows the text,
    // and its icon; a question has Yes and No, a refusal OK.
    int message = -1;
    int caption = -1;
    std::string_view messageTail;
    plat::BoxIcon icon = plat::BoxIcon::None;
    std::string_view trace;         // the trace line of the chosen path, if any
    bool restartProgress = false;   // the progress bar starts over (the same version text)
    bool stopProgressLine = false;  // the device is unknown: the line animation stops

    bool operator==(const UpgradeDecision&) const = default;
};

// The upgrade path decision itself: no box, no timer, no socket.
UpgradeDecision Decide(const DecisionInput& input);

// Sets CurrentVersion from the device's version text, as the version catalogue recognises it
// (each match traced); a text it does not know leaves CurrentVersion as it was.
void RecogniseCurrentVersion();

// True when a device that shows the version text `device` runs the package named `package`:
// the device shows exactly the name the catalogue gives that package's release on a device
// (for a 4.1 release also after a model name and an underscore), or, for a package the
// catalogue does not know, exactly the package's name.
bool DeviceRunsPackage(std::string_view device, std::string_view package);
// The version text a device shows once it runs the package named `package` (for a package the
// catalogue does not know, its name).
std::string ExpectedDeviceVersion(std::string_view package);
